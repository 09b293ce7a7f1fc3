// Upload of the paid orders: five at a time, the longest untried first, batch after batch; an order
// that EET has not yet confirmed is registered there first and goes to the cloud only once it is.
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/OrderUpload.h"
#include "cloud/UploadLock.h"
#include "cloud/UploadParsers.h"
#include "eet/EETOrder.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"

#include <memory>
#include <vector>

namespace {

constexpr int OrdersPerBatch = 5;

// The order waits for EET: it is to be registered and is not yet.
bool WaitsForEET(const TDataOrder& aOrder) {
    return GetRestaurant()->EET.Enabled && aOrder.EETEnabled && aOrder.CanSyncToEET() &&
           !aOrder.IsSyncedInEET();
}

// One batch of the queue; answers whether every order of a full batch left the queue.
bool SendOrdersBatch(TRestAPI& aApi) {
    std::vector<std::unique_ptr<TDataOrder>> orders = ReadOrdersToUpload(OrdersPerBatch);
    bool allSent = true;
    for (auto& order : orders) {
        // A failing order moves to the back of the queue. One that raises (EET's certificate or trust
        // store unusable) stays queued like a refused one; the others of the batch still go.
        try {
            order->SaveTakeDate(Now());
            if (order->EETEnabled && order->CanSyncToEET()) {
                std::string message;
                SyncToEET(*order, message);
            }
            if (!order->IsSyncedInQM() && !WaitsForEET(*order)) {
                int errorCode = 0;
                if (!aApi.CloseOrder(*order, false, errorCode)) allSent = false;
            }
            if (!order->IsSyncedInQM() || (order->EETEnabled && !order->IsSyncedInEET())) allSent = false;
        } catch (const std::exception& e) {
            ReportApiError(e);
            allSent = false;
        }
    }
    return allSent && orders.size() == static_cast<size_t>(OrdersPerBatch);
}

} // namespace

void TRestAPI::SendOrders() {
    auto running = BeginUpload(TUploadKind::Orders);
    if (!running.owns_lock()) return;
    try {
        // Batch after batch until the queue is empty or an order of a batch stays in it (a call
        // failed, EET did not answer): a busy evening must not outrun one batch per tick.
        while (SendOrdersBatch(*this)) {
        }
    } catch (const std::exception& e) {
        ReportApiError(e);
    }
}

bool TRestAPI::CloseOrder(TDataOrder& aOrder, bool aIsOnline, int& aErrorCode) {
    aErrorCode = 0;
    if (aOrder.IsSyncedInQM()) return true;
    try {
        if (!IsOnline() || !CheckToken()) return false;
        const std::vector<std::string> params = {"ORDER=" + OrderUploadJson(aOrder, aIsOnline).dump()};
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "orders/bar", &params, GetAppVersion());
        TProcessorQuelmarOrders parser(response.Content);
        const bool accepted = parser.ReadAccepted();
        bool saved = false;
        if (accepted) {
            aOrder.IDInQuelmar = parser.IDInQuelmar;
            aOrder.Synced = true;
            aOrder.QMSynced = Now();
            saved = aOrder.Save();
        }
        // Not saved: the order stays queued and is sent again, which the cloud answers alike.
        if (ApplyTokenRule(accepted, parser.Response)) return saved;
        aErrorCode = parser.Response.ErrorCode;
        return false;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}
