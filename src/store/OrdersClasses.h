// The order with its response form and VAT totals, and the list of order items that tickets are
// printed from.
#pragma once

#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"
#include "store/VatsValues.h"

#include <memory>
#include <string>
#include <vector>

class TDataOrder : public TBaseDataOrder {
public:
    std::unique_ptr<TData> Clone() const override;

    // The order as the terminals receive it: every member a string except "items", the items'
    // JSON forms in list order.
    void ToResponse(TServerApiResponseObject& aObject);
    // VAT amounts and tax bases by VAT type over the order's stored items, each refreshed first
    // (UpdateVats). The desk discounts take no part.
    std::unique_ptr<TDataVatsValues> GenerateVatsData();
};

// The orders that wait for the cloud or for EET (made while EET was on and not confirmed), at most
// aLimit, the longest untried first (by take_date, then datetime_local). Throws when the statement
// cannot run.
std::vector<std::unique_ptr<TDataOrder>> ReadOrdersToUpload(int aLimit);

// The orders not yet closed (closed not set), by ascending id. Throws when the statement cannot run.
std::vector<std::unique_ptr<TDataOrder>> ReadOpenOrders();
// The same with the order list's extras (GetDataOfRow with aFull): their desk discounts (the first
// one's value and type, the sum of their values), the names of the user who made them and of their
// desk ("Neznámý" when unknown), by creation time. Throws when the statement cannot run.
std::vector<std::unique_ptr<TDataOrder>> ReadOpenOrdersListed();

// Order items of one desk for the tickets. Add keeps a copy (price made whole) at the front, so the
// list holds the items in the reverse order of adding; items with count 0 are not kept.
class TListOrderItems {
public:
    void SetDeskName(const std::string& aDeskName) { FDeskName = aDeskName; }
    const std::string& DeskName() const { return FDeskName; }

    // aMerge and aShow only matter to the operator's order screen; the server passes false, true.
    void Add(const TBaseDataOrderItem& aItem, bool aMerge = false, bool aShow = true);
    size_t Count() const { return FItems.size(); }
    TDataOrderItem& Items(size_t aIndex) { return *FItems.at(aIndex); }
    const TDataOrderItem& Items(size_t aIndex) const { return *FItems.at(aIndex); }

    std::string Note;
    std::vector<std::unique_ptr<TDataDiscount>> Discounts;
    bool Changed = false;

private:
    std::string FDeskName;
    std::vector<std::unique_ptr<TDataOrderItem>> FItems;
};
