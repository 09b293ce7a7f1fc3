/*
 * Builds the JSON document of one paid order. It loads the order's items and discounts by the
 * order's id, refreshes the items' VAT, then writes head, discounts, items, EET codes and totals
 * in turn. The discount passes also gather the money sum that the totals subtract at the end, so
 * they have to run before it.
 */
#include "cloud/OrderUpload.h"

#include "base/DateTime.h"
#include "base/Regional.h"
#include "base/Rounding.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersClasses.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Amounts, counts and discount sizes all go through here, so the document has a single number
// format.
std::string Amount(long double aValue) {
    return FloatToStrRegional(aValue);
}

// Only the pair becomes a break: "a\r\nb" gives "a<br/>b", while a lone \r or \n is copied as it
// is.
std::string ReplaceCRLF(const std::string& aText) {
    std::string out;
    for (size_t i = 0; i < aText.size(); ++i) {
        if (aText[i] == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') {
            out += "<br/>";
            ++i;
        } else {
            out += aText[i];
        }
    }
    return out;
}

// "AMOUNT" for "$", "PERCENTAGE" for "%"; nothing for another type.
void AddDiscountType(TJson& aEntry, const std::string& aDiscountType) {
    if (aDiscountType == DISCOUNT_TYPE_AMOUNT)
        aEntry["type"] = "AMOUNT";
    else if (aDiscountType == DISCOUNT_TYPE_PERCENT)
        aEntry["type"] = "PERCENTAGE";
}

// The unit price after the item's discount; an item without a count has no share of a discount.
long double PriceAfterDiscount(const TDataOrderItem& aItem) {
    // Guards the division below. RealDiscount belongs to the whole line, so it is spread over the
    // count: price 100, count 2 and discount 30 give 100 - 15 = 85.
    if (aItem.Count == 0) return aItem.Price;
    return aItem.Price - aItem.RealDiscount / aItem.Count;
}

} // namespace

TJson OrderUploadJson(TDataOrder& aOrder, bool aIsOnline) {
    TOrderItems items = ReadOrderItems(aOrder.ID);
    TDiscounts discounts = ReadOrderDiscounts(aOrder.ID);
    // Must come before the totals, which divide by the item's VAT rate.
    for (auto& item : items)
        item->UpdateVats();

    TJson json = TJson::object();
    // "datetime" is the moment this document is built, so a repeated upload carries a later one;
    // "datetime_local" comes from the order and stays the same.
    json["order"] = TJson{{"internal_id", std::to_string(aOrder.ID)},
                          {"datetime", DateTimeToISOStr(Now())},
                          {"datetime_local", DateTimeToISOStr(aOrder.DateTimeLocal)},
                          {"user_id_finish", std::to_string(aOrder.CreatedBy)},
                          {"user_id_create", std::to_string(aOrder.DeskCreatedBy)},
                          {"description", ReplaceCRLF(aOrder.Note)},
                          {"status", "PAID"},
                          {"payment_method", aOrder.PaymentMethod.str()},
                          {"type", aOrder.Typ.str()},
                          {"source", aOrder.Source.str()},
                          {"sync_type", aIsOnline ? "LIVE" : "OFFLINE"}};

    // The discounts: first those of single items (by their position among all items), then those
    // of the desk as a whole.
    long double discountSum = 0;
    TJson discountList = TJson::array();
    for (size_t i = 0; i < items.size(); ++i) {
        const TDataOrderItem& item = *items[i];
        // Undiscounted items get no entry but still count in the position.
        if (item.RealDiscount <= 0) continue;
        TJson entry = TJson::object();
        entry["range"] = "PRODUCT";
        AddDiscountType(entry, item.DiscountType);
        // The zero-based position in "items", which is filled from the same list in the same order
        // below. With the first and third item discounted, the targets are "0" and "2". Filtering
        // or sorting one loop alone would attach discounts to the wrong products.
        entry["target_product"] = std::to_string(i);
        // The size is the discount as entered, to be read with its type, whereas RealDiscount is
        // the money it took off; only the latter may go into discountSum.
        entry["size"] = Amount(item.Discount);
        entry["method"] = "MANUAL";
        entry["created_by"] = std::to_string(item.DiscountCreatedBy);
        discountList.push_back(std::move(entry));
        discountSum += item.RealDiscount;
    }
    // These apply to the whole desk, so they name no target product and do not lower the items'
    // prices below.
    for (const auto& discount : discounts) {
        TJson entry = TJson::object();
        entry["range"] = "FULL";
        AddDiscountType(entry, discount->DiscountType);
        entry["size"] = Amount(discount->Discount);
        entry["method"] = "MANUAL";
        entry["created_by"] = std::to_string(discount->CreatedBy);
        discountList.push_back(std::move(entry));
        discountSum += discount->RealDiscount;
    }
    json["invoice"] = TJson{{"name", aOrder.DeskName.str()},
                            {"type", aOrder.DeskType.str()},
                            {"created", DateTimeToISOStr(aOrder.DeskCreatedAt)},
                            {"discounts", std::move(discountList)}};

    TJson itemList = TJson::array();
    long double withVat = 0, withoutVat = 0;
    for (const auto& item : items) {
        itemList.push_back(TJson{{"orig_id", std::to_string(item->IDProduct)},
                                 {"vat_type", item->VatType.str()},
                                 {"name", item->Name.str()},
                                 {"count", Amount(item->Count)},
                                 {"price_vat", Amount(PriceAfterDiscount(*item))},
                                 {"price_vat_orig", Amount(item->Price)}});
        // Lines are summed at their price before discount, because discountSum is taken off once
        // at the end; PriceAfterDiscount here would count item discounts twice. Rounding is per
        // line, so the total is a sum of whole cents.
        withVat += RoundToCents(item->Price * item->Count);
        // Takes the VAT out of a price that includes it: 121 at 21 per cent gives 121 / 121 * 100
        // = 100.
        withoutVat += RoundToCents(item->Price * item->Count / (item->Vat + 100) * 100);
    }
    json["items"] = std::move(itemList);

    json["eet"] = TJson{{"uuid", aOrder.UUID.str()},
                        {"bkp", aOrder.BKP},
                        {"fik", aOrder.FIK},
                        {"date", DateTimeToISOStr(aOrder.EETSynced)}};
    json["totals"] =
        TJson{{"total_vat", Amount(withVat - discountSum)}, {"total", Amount(withoutVat - discountSum)}};
    return json;
}
