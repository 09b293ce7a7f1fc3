#include "api/ProcessorProductsInDesk.h"

#include "api/DeskAnswers.h"
#include "api/DeskBroadcast.h"
#include "api/DeskRequestMembers.h"
#include "api/ServerApi.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/TerminalCloud.h"
#include "store/OrdersBase.h"

#include <algorithm>

bool TProcessorProductInDesk::Execute() {
    TTerminalProcessor::Execute();
    if (!CheckClient()) return false;
    if (Method == "StornoProductInDesk") return StornoProductInDesk();
    return ListProductsInDesk();
}

void TProcessorProductInDesk::LogListed() { LogDeskContentListed(TerminalRequest); }

bool TProcessorProductInDesk::ListProductsInDesk() {
    int deskID = 0;
    if (!IntegerMember(Request, "desk_id", deskID)) {
        SetUnknownInputData();
        return false;
    }
    *Response = DeskContentAnswer(Scope(), deskID);
    const bool listed = Response->GetJsonObject().value("status", false);
    if (listed) LogListed();
    return listed;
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
                Response->FailUnknown();
                SaveErrorLog(StackTrace() + ". StornoProductInDesk: the item " + std::to_string(itemID) +
                             " could not be reduced");
            } else {
                int user = 0;
                if (!IntegerMember(Request, "user_id", user)) user = 0;
                const bool toWarehouse = MemberText(Request, "to_warehouse") == "1";
                // Accepted by the cloud, this records the storno (and the goods back in stock); the
                // local reduction stands either way.
                CallOutsideRequestLock(
                    [&] { TTerminalCloud(Client).StornoOrderItem(item, user, quantity, price, toWarehouse); });
                // The desk content opens with its own "status"; the terminals read the second one too.
                *Response = DeskContent(Scope(), deskID);
                LogListed();
                Response->AddRepeated("status", true);
                Response->AddFloat("count", quantity);
                Response->AddFloat("price", price);
                done = true;
            }
        }
    } catch (const std::exception& e) {
        Response->FailUnknown();
        LogException("", e);
    }

    GetFormServerLog().ShowLog("Generuji StartDesk broadcast - ProductsInDesk.", LOG_LEVEL_HIGH);
    AddDeskContentBroadcast(*Response, Scope(), TerminalRequest, deskID);
    LogListed();
    return done;
}
