#include "api/ProcessorProductsInDesk.h"

#include "api/DeskBroadcast.h"
#include "api/DeskRequestMembers.h"
#include "base/Conversions.h"
#include "base/JsonTextWriter.h"
#include "base/JsonValues.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/TerminalCloud.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"

#include <algorithm>

namespace {

void WriteItemLine(TJsonTextWriter& aOut, const TDataOrderItem& aItem) {
    aOut.OpenObject();
    aOut.Add("id", aItem.ID);
    aOut.Add("desk_id", aItem.IDDesk);
    aOut.Add("order_id", aItem.IDOrder);
    aOut.Add("product_id", aItem.IDProduct);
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

} // namespace

bool TProcessorProductInDesk::Execute() {
    TTerminalProcessor::Execute();
    ReadRequest();
    if (!CheckClient()) return false;
    if (Method == "StornoProductInDesk") return StornoProductInDesk();
    return ListProductsInDesk();
}

void TProcessorProductInDesk::LogListed() {
    GetFormServerLog().ShowLog(
        "Klient " + HostName + " (" + IPAddress + ") ... vygenerován seznam produktů na stole", LOG_LEVEL_LOW);
}

void TProcessorProductInDesk::AddDeskContent(int aIDDesk) {
    TDataDesk desk;
    desk.GetDataOfID(aIDDesk);

    // Written as text: the lines are most of every desk answer and broadcast.
    TJsonTextWriter items;
    items.OpenArray();
    TServerApiResponseArray discounts;
    if (desk.Exists) {
        ForEachDeskLine(desk.ID, [&](const TDataOrderItem& aItem) { WriteItemLine(items, aItem); });
        for (const auto& discount : ReadDeskDiscounts(desk.ID))
            if (discount->Exists) discounts.AddJson(discount->ToJSON());
    }

    Response->Add("status", true);
    items.CloseArray();
    Response->AddJsonText("items", items.TakeText());
    Response->Add("desk_id", desk.ID);
    Response->Add("desk_name", desk.Name.str());
    Response->AddDateTime("updated_at", desk.UpdatedAt);
    Response->Add("discounts", std::move(discounts));
    Response->Add("note", desk.Note);
    LogListed();
}

bool TProcessorProductInDesk::ListProductsInDesk() {
    int deskID = 0;
    if (!IntegerMember(Request, "desk_id", deskID)) {
        SetUnknownInputData();
        return false;
    }
    try {
        AddDeskContent(deskID);
        return true;
    } catch (const std::exception& e) {
        Response->Add("status", false);
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        SaveErrorLog(StackTrace() + ". " + e.what());
        return false;
    }
}

bool TProcessorProductInDesk::StornoProductInDesk() {
    int deskID = 0, itemID = 0;
    long double count = 0, price = 0;
    // A negative count would add pieces instead of cancelling them; the price is a sane amount too.
    if (!IntegerMember(Request, "desk_id", deskID) || !IntegerMember(Request, "order_item_id", itemID) ||
        !SaneAmountMember(Request, "count", count) || !SaneAmountMember(Request, "price", price)) {
        SetUnknownInputData();
        return false;
    }

    bool done = false;
    try {
        TDataOrderItem item;
        item.GetDataOfID(itemID);
        // Only an item of the named desk is cancelled here: rows of other desks and of paid orders
        // (desk 0) are not this request's.
        if (!item.Exists || deskID == 0 || item.IDDesk != deskID) {
            Response->Add("status", false);
        } else {
            // Only confirmed pieces can be cancelled.
            const long double quantity = std::min(count, item.ClosedCount);
            item.Count -= quantity;
            item.ClosedCount -= quantity;
            const bool reduced = item.Count <= 0 ? item.Delete() : item.Save();
            if (!reduced) {
                // Nothing was cancelled here, so nothing is reported to the cloud.
                Response->Add("status", false);
                Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
                SaveErrorLog(StackTrace() + ". StornoProductInDesk: the item " + std::to_string(itemID) +
                             " could not be reduced");
            } else {
                int user = 0;
                if (!IntegerMember(Request, "user_id", user)) user = 0;
                const bool toWarehouse = MemberText(Request, "to_warehouse") == "1";
                // Accepted by the cloud, this records the storno (and the goods back in stock); the
                // local reduction stands either way.
                TTerminalCloud(Client).StornoOrderItem(item, user, quantity, price, toWarehouse);
                // The desk content opens with its own "status"; the terminals read the second one too.
                AddDeskContent(deskID);
                Response->AddRepeated("status", true);
                Response->AddFloat("count", quantity);
                Response->AddFloat("price", price);
                done = true;
            }
        }
    } catch (const std::exception& e) {
        Response->Add("status", false);
        Response->SetError(ServerApiError_UnknownError, ServerApiErrorMessage_UnknownError);
        SaveErrorLog(StackTrace() + ". " + e.what());
    }

    GetFormServerLog().ShowLog("Generuji StartDesk broadcast - ProductsInDesk.", LOG_LEVEL_HIGH);
    AddDeskContentBroadcast(*Response, Client, deskID, DeskBroadcastApplicationType, DeskBroadcastAppVer);
    LogListed();
    return done;
}
