/*
 * Turns the current restaurant's desks into the answers terminals receive. DeskContent reads one
 * desk and writes its item lines straight to text, while the remaining members go through the
 * response object; DeskContentAnswer wraps it and turns an exception into a failure answer.
 * DeskListAnswer filters the listed desks and shapes each through DeskObject. Both reading paths
 * check the scope first, because the records take their restaurant from it and not from the
 * parameter.
 */
#include "api/DeskAnswers.h"

#include "base/JsonTextWriter.h"
#include "base/Rounding.h"
#include "base/ServerLog.h"
#include "base/TerminalRequest.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"
#include "store/RestaurantScope.h"

#include <stdexcept>

namespace {

// Writes one element of "items"; the caller must have the array open.
void WriteItemLine(TJsonTextWriter& aOut, const TDataOrderItem& aItem) {
    aOut.OpenObject();
    aOut.Add("id", aItem.ID);
    aOut.Add("desk_id", aItem.IDDesk);
    aOut.Add("order_id", aItem.IDOrder);
    aOut.Add("product_id", aItem.IDProduct);
    // Both group members go out as the fixed text "0", not as a number and not from the item.
    aOut.Add("id_group", "0");
    aOut.Add("id_sub_group", "0");
    aOut.Add("name", aItem.Name.str());
    aOut.AddFloat("price", aItem.Price);
    aOut.AddFloat("vat", aItem.Vat);
    aOut.Add("vat_type", aItem.VatType.str());
    aOut.AddFloat("count", aItem.Count);
    aOut.AddFloat("closed_count", aItem.ClosedCount);
    aOut.AddFloat("in_stocks", aItem.InStocks);
    aOut.Add("is_takeaway", aItem.IsTakeAway);
    aOut.Add("is_half", aItem.IsHalf);
    aOut.Add("discount_type", aItem.DiscountType.str());
    aOut.AddFloat("discount", aItem.Discount);
    aOut.AddFloat("real_discount", aItem.RealDiscount);
    aOut.Add("discount_created_by", aItem.DiscountCreatedBy);
    aOut.Add("_category_color", aItem._CategoryColor.str());
    aOut.AddDateTime("updated_at", aItem.UpdatedAt);
    aOut.CloseObject();
}

// The records read the current scope's restaurant: aScope must be it.
void RequireCurrent(const TRestaurantScope& aScope) {
    // Compares addresses, so a different scope object is refused even if it names the same
    // restaurant.
    if (&aScope != TRestaurantScope::Current()) throw std::logic_error("A desk answer is read outside its restaurant scope");
}

} // namespace

TServerAPIResponse DeskContent(TRestaurantScope& aScope, int aIDDesk) {
    RequireCurrent(aScope);
    TDataDesk desk;
    desk.GetDataOfID(aIDDesk);

    // Written as text: the lines are most of every desk answer and broadcast.
    TJsonTextWriter items;
    items.OpenArray();
    TServerApiResponseArray discounts;
    // Without this test an unknown id would go on as desk 0 and list the items of paid orders.
    if (desk.Exists) {
        ForEachDeskLine(desk.ID, [&](const TDataOrderItem& aItem) { WriteItemLine(items, aItem); });
        for (const auto& discount : ReadDeskDiscounts(desk.ID))
            if (discount->Exists) discounts.AddJson(discount->ToJSON());
    }

    TServerAPIResponse content;
    content.Add("status", true);
    // Closed for a missing desk too, which then sends an empty list; the text must be complete
    // before TakeText.
    items.CloseArray();
    content.AddJsonText("items", items.TakeText());
    content.Add("desk_id", desk.ID);
    content.Add("desk_name", desk.Name.str());
    content.AddDateTime("updated_at", desk.UpdatedAt);
    content.Add("discounts", std::move(discounts));
    content.Add("note", desk.Note);
    return content;
}

TServerAPIResponse DeskContentAnswer(TRestaurantScope& aScope, int aIDDesk) {
    // Also catches the logic_error of a wrong scope, which here ends as a failure answer.
    try {
        return DeskContent(aScope, aIDDesk);
    } catch (const std::exception& e) {
        // A new answer, so nothing of a half-built content goes out.
        TServerAPIResponse failure;
        failure.FailUnknown();
        LogException("", e);
        return failure;
    }
}

void LogDeskContentListed(const TTerminalRequest& aRequest) {
    GetFormServerLog().ShowLog(
        "Klient " + aRequest.HostName + " (" + aRequest.IPAddress + ") ... vygenerován seznam produktů na stole",
        LOG_LEVEL_LOW);
}

TServerAPIResponse DeskListAnswer(TRestaurantScope& aScope) {
    // Stands outside the try, so a wrong scope throws to the caller while a failed read becomes
    // "status" false.
    RequireCurrent(aScope);
    TServerAPIResponse answer;
    try {
        TServerApiResponseArray list;
        // A negative sum counts as well: no items with a sum of -50 is listed, no items with 0 is
        // not.
        for (TListedDesk& listed : ReadListedDesks()) {
            // A desk with nothing on it is not shown.
            if (listed.ItemsCount > 0 || listed.SumPrice != 0)
                list.Add(DeskObject(listed.Desk, listed.SumPrice, true));
        }
        // Added only once the whole list is built, so a read that fails midway sends no partial
        // "desks".
        answer.Add("desks", std::move(list));
        answer.Add("status", true);
    } catch (const std::exception& e) {
        answer.Add("status", false);
        LogException("", e);
    }
    return answer;
}

// For callers without the sum at hand; DeskListAnswer uses the other form, since its listed desks
// bring theirs along.
TServerApiResponseObject DeskObject(TDataDesk& aDesk, bool aWithCreator) {
    return DeskObject(aDesk, aDesk.GetSumPrice(), aWithCreator);
}

TServerApiResponseObject DeskObject(const TDataDesk& aDesk, long double aSumPrice, bool aWithCreator) {
    TServerApiResponseObject desk;
    desk.Add("id", aDesk.ID);
    desk.Add("order_id", aDesk.IDOrder);
    desk.Add("name", aDesk.Name.str());
    desk.Add("note", aDesk.Note);
    desk.Add("type", aDesk.DeskType);
    desk.Add("startup", aDesk.Startup);
    desk.AddDateTime("closed", aDesk.Closed);
    if (aWithCreator) {
        desk.Add("created_by", aDesk.CreatedBy);
        desk.AddDateTime("created_at", aDesk.CreatedAt);
    }
    desk.AddDateTime("updated_at", aDesk.UpdatedAt);
    // + 0 turns a negative zero into zero.
    desk.AddFloat("sum_price", RoundToWhole(aSumPrice) + 0.0L);
    return desk;
}
