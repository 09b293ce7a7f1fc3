// Order items (table "orders_items") and orders (table "orders"): the lines a desk consumed and the
// paid bill they end up on, with the price, discount, VAT and numbering rules.
//
// Prices include VAT and are whole amounts: a price read from a row, or assigned from another item,
// is rounded to a whole number, halves to even (Rounding.h).
//
// Saving inside a transaction: Save, SaveTakeDate, SaveItemsByDesk and SaveDiscountsByDesk answer
// false when a statement failed or the database could not be reached, and every failed statement
// also marks a surrounding TMyConnection::InTransaction as failed, so
//   db->InTransaction([&] { return order.Save() && order.SaveDiscountsByDesk() && order.SaveItemsByDesk(); });
// commits all or nothing.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/Record.h"
#include "store/ProductsClasses.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr const char* TableNameOrders = "orders";
constexpr const char* TableNameOrderItems = "orders_items";

constexpr const char* OrderType_Normal = "NORMAL";
constexpr const char* OrderType_TakeAway = "TAKEAWAY";
constexpr const char* StornoType_NONE = "NONE";

constexpr const char* PaymentMethod_Cash = "CASH";
constexpr const char* PaymentMethod_CreditCard = "CREDIT_CARD";
constexpr const char* PaymentMethod_Ticket = "TICKET";
constexpr const char* PaymentMethod_EnterpriseAccount = "ENTERPRISE_ACCOUNT";

constexpr const char* SyncType_Online = "ONLINE";
constexpr const char* SyncType_Offline = "OFFLINE";

constexpr const char* VatType_Full = "FULL";
constexpr const char* VatType_Reduced = "REDUCED";
constexpr const char* VatType_Reduced2 = "REDUCED2";
constexpr const char* VatType_Reduced3 = "REDUCED3";
constexpr const char* VatType_None = "NONE";

constexpr const char* DISCOUNT_TYPE_PERCENT = "%";
constexpr const char* DISCOUNT_TYPE_AMOUNT = "$";

// Local setting: whether take-away orders are registered with EET (default false).
constexpr const char* SetingSendTakeAwayEET = "SendTakeAwayEET";

struct TOrderItemFields {
    int IDDesk = 0;      // desk the item stands on; 0 once it belongs to an order
    int IDOrder = 0;     // order it belongs to; 0 while on a desk
    int IDProduct = 0;   // 0 for a free item; negative for a half portion as some terminals send it
    int IDGroup = 0;     // course on the kitchen ticket
    int IDSubGroupX = 0; // subgroup on the kitchen ticket
    TTextN<255> Name;
    long double Price = 0; // unit price with VAT, a whole amount
    long double Vat = 0;   // percent
    TTextN<20> VatType;
    long double Count = 0;
    long double ClosedCount = 0; // part of Count already sent to the kitchen and taken from stock
    long double InStocks = 0;
    bool IsTakeAway = false;
    bool IsHalf = false;
    bool Printed = false; // in memory only
    TTextN<255> Note;     // in memory only
    TTextN<5> DiscountType; // "%", "$" or empty
    long double Discount = 0;     // percent or amount per piece
    long double RealDiscount = 0; // money value of the discount as the terminal sent it
    int DiscountCreatedBy = 0;
    TDateTime UpdatedAt = 0;
    TTextN<10> _CategoryColor;
};

class TBaseDataOrderItem : public TRecord<TBaseDataOrderItem, TOrderItemFields> {
public:
    static const TRecordColumns<TOrderItemFields>& Columns();

    // Copies the fields (the price made whole) and the product record.
    void Assign(const TData& aData) override;
    using TData::GetData;
    // The first item of the desk and product; of that whole price too when aPrice >= 0.
    void GetData(int aIDDesk, int aIDProduct, long double aPrice);
    // The first item (by id) of the desk with that product, name and price.
    void GetDataOfLine(int aIDDesk, int aIDProduct, const std::string& aName, long double aPrice);

    // The item's JSON form. Assign reads the members it knows in order; a member that cannot be
    // converted clears the item and answers false. Exists when ID, IDProduct or Count is not 0.
    bool Assign(const TJson& aJsonValue);
    TJson ToJSON() const;

    int GetProductID() const;            // |IDProduct|
    int GetButtonIdentificator() const;  // -IDProduct for a half portion, so halves and wholes differ
    long double GetRealDiscount() const; // "$": per piece; "%": percent of Price x Count
    std::string GetDiscountInfo() const; // " - 10%", " - 5 Kč" or ""
    long double GetFinalPrice() const;   // Count x Price - RealDiscount
    long double GetVatValue() const;     // VAT contained in the final price, to the even cent
    long double CountNew() const;        // Count - ClosedCount
    bool IsNew() const;
    bool IsSame(const TBaseDataOrderItem& aOther) const;
    bool IsExactlySame(const TBaseDataOrderItem& aOther) const;
    bool CanMerge(const TBaseDataOrderItem& aOther) const;

    // The item's own product record, made on first use.
    TDataProduct& GetItem();
    // Makes the item a fresh line (no ID, no order) for the product as eaten in: its id, name,
    // normal price, VAT and VAT type and category colour; the product is copied into the item.
    void AssignProduct(const TDataProduct& aProduct);
    // _CategoryColor; when empty, the colour of the cached product's category, "E88A06" for an
    // item without a product.
    std::string GetCategoryColor();
    // Brings VAT, VAT type and price in line with the stored product, for the takeaway flag of the
    // item's order, and saves the item when they differed. An item whose product is not stored
    // (product id 0 or deleted) keeps its values. False only when the save failed.
    bool UpdateVats();

    // Updates the row with this ID when it exists, else inserts one and takes the new ID; writes
    // "to_remove" = 0; reloads the item. False when a statement failed.
    bool Save();

protected:
    void RowNotRead(const std::exception& aError) override;

private:
    std::unique_ptr<TDataProduct> FProduct;
};

class TDataOrderItem : public TBaseDataOrderItem {
public:
    std::unique_ptr<TData> Clone() const override;
};

using TOrderItems = std::vector<std::unique_ptr<TDataOrderItem>>;

// The items of an order by ascending id (an item whose row cannot be read stays cleared). Throws
// when the statement cannot run.
TOrderItems ReadOrderItems(int aIDOrder);

// The items standing on the desk by ascending id (an item whose row cannot be read stays cleared).
// Throws when the statement cannot run.
TOrderItems ReadDeskItems(int aIDDesk);

// A desk round replaces the desk's items: every item is marked to_remove first, each item the round
// saves loses the mark, and the marked ones are deleted last. Answer whether the statement ran.
bool MarkDeskItemsToReplace(int aIDDesk);
bool DeleteReplacedDeskItems(int aIDDesk);

// The desk's items grouped into the lines the terminals show: one line per product, name, VAT,
// price, item discount and half flag, with the summed counts; the other columns come from the
// line's newest row, whose id the line carries. Newest lines first.
inline constexpr const char* DeskLinesSelect =
    "SELECT MAX(`i`.`id`) AS `id`, `i`.`id_desk`, `i`.`id_order`, `i`.`id_product`, `i`.`id_group`, "
    "`i`.`id_sub_group`, `i`.`name`, `i`.`price`, `i`.`vat`, `i`.`vat_type`, SUM(`i`.`count`) AS `count`, "
    "SUM(`i`.`closed_count`) AS `closed_count`, `i`.`in_stocks`, `i`.`is_takeaway`, `i`.`is_half`, "
    "`i`.`discount_type`, `i`.`discount`, `i`.`real_discount`, `i`.`discount_created_by`, `i`.`updated_at`, "
    "`c`.`color` AS `color` "
    "FROM `orders_items` AS `i` LEFT JOIN `products` AS `p` ON `p`.`id` = `i`.`id_product` "
    "LEFT JOIN `categories` AS `c` ON `c`.`id` = `p`.`id_category` "
    "WHERE `i`.`id_desk` = ? "
    "GROUP BY `i`.`id_product`, `i`.`name`, `i`.`vat`, `i`.`price`, `i`.`real_discount`, `i`.`is_half` "
    "ORDER BY `id` DESC";
// Hands each line of DeskLinesSelect that reads as an item to aLine, one at a time. Throws when the
// statement cannot run.
void ForEachDeskLine(int aIDDesk, const std::function<void(const TDataOrderItem&)>& aLine);

struct TOrderFields {
    int IDDesk = 0;
    int IDClosure = 0;
    int IDInQuelmar = 0;
    int Number = 0;
    TTextN<50> Typ;
    TTextN<100> Source;
    TTextN<100> PaymentMethod;
    TTextN<100> DeskName;
    TTextN<100> DeskType;
    int DeskCreatedBy = 0;
    TDateTime DeskCreatedAt = 0;
    std::string Note;
    TTextN<20> SyncType;
    TTextN<100> UUID;
    bool EETEnabled = false;
    TDateTime EETSynced = 0;
    std::string EETMessage;
    std::string PKP;
    std::string BKP;
    std::string FIK;
    bool Synced = false;
    TDateTime QMSynced = 0;
    TDateTime TakeDate = 0;
    TDateTime DateTimeLocal = 0;
    TDateTime Closed = 0;
    int CreatedBy = 0;
    TDateTime CreatedAt = 0;
    long double Total = 0;     // full read only
    TTextN<36> User_Name;      // list query only
    TTextN<100> Desk_Name;     // list query only
    TTextN<8> Items_Count;     // JSON form only
    bool IsProduction = false; // in memory only
    TDateTime UpdatedAt = 0;
    TTextN<5> DiscountType;         // list query only
    long double Discount = 0;       // list query only: the money value of the desk discounts
    long double RealDiscount = 0;   // list query only
    TTextN<10> StornoType = std::string(StornoType_NONE);
    int StornoId = 0;

};

class TBaseDataOrder : public TRecord<TBaseDataOrder, TOrderFields> {
public:
    static const TRecordColumns<TOrderFields>& Columns();
    using TRecord::GetDataOfRow;

    TOrderItems Items; // owned

    void ClearData() override;
    // Copies every field and duplicates the items.
    void Assign(const TData& aData) override;
    // The list read: with aFull also total, user and desk name, desk discounts and the items.
    void GetDataOfRow(const TDataSet& aDataResult, bool aFull);

    // The order's JSON form; Assign answers Exists (ID <> 0), false after a failure.
    bool Assign(const TJson& aJsonValue);
    TJson ToJson() const;

    // Largest stored number + 1; 1 for an empty table or on failure.
    int GetNextNumber();
    // Sum of the items' final prices minus the desk discounts, rounded to whole, halves to even.
    long double GetRealPrice();

    bool IsOnline() const;
    bool IsTakeAway() const;
    bool IsSyncedInQM() const;
    bool IsSyncedInEET() const;
    bool CanSyncToEET() const;

    // Updates the row with this ID when it exists, else inserts one and takes the new ID; then
    // reloads the order (so Items is empty afterwards). A failure is reported through Chyba.
    bool Save();
    bool SaveTakeDate(TDateTime aDate);
    // Stores the id of the request that made the order (request_uuid).
    bool SaveRequestUUID(const std::string& aRequestUUID);
    // The newest order that the request aRequestUUID made for the desk; the record is not cleared first.
    void GetDataOfRequest(const std::string& aRequestUUID, int aIDDesk);
    // Move the items (discounts) of IDDesk onto this order. An order without an ID or a desk moves
    // nothing and answers false: desk 0 is where every paid item lives.
    bool SaveItemsByDesk();
    bool SaveDiscountsByDesk();
};

// Gives the orders not yet closed (closed not set) to the closure and stamps them closed at aClosed.
// Answers whether both statements ran.
bool CloseOpenOrders(int aIDClosure, TDateTime aClosed);

// Deletes the orders of a closure with their items and discounts. Answers whether every statement
// ran; run it inside TMyConnection::InTransaction to have all or nothing.
bool DeleteClosureOrders(int aIDClosure);
// The cloud's ids (id_in_quelmar, as stored) of the closure's orders, by ascending id. Throws when
// the statement cannot run.
std::vector<std::string> ReadClosureOrderCloudIDs(int aIDClosure);
