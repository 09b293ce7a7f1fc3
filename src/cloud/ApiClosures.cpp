// Upload of the till closings. A closure goes only once the cloud has acknowledged all its orders;
// once the cloud accepts it, its synced_at and the removal of its orders are one transaction, so
// the local database never holds an accepted closure with its orders still waiting, nor the reverse.
#include "base/Conversions.h"
#include "base/OnlineState.h"
#include "base/Regional.h"
#include "cloud/ApiClasses.h"
#include "cloud/ApiReport.h"
#include "cloud/UploadLock.h"
#include "cloud/UploadParsers.h"
#include "store/ClosuresClasses.h"
#include "store/OrdersBase.h"

#include <memory>
#include <vector>

// Posts till closings to "deadline-shift/bar", either from stored closures or from totals passed
// in directly. SendClosures holds the upload lock in "running" until its loop ends and hands the
// completed closures to SendClosure one at a time, ignoring the results, so a refused closure does
// not stop the next. SendClosure checks the token anew for each, since the previous answer renewed
// or hid it, and touches the local record only after acceptance. CloseNewOrders sends a similar
// form but takes no lock and changes no closure.
void TRestAPI::SendClosures() {
    try {
        auto running = BeginUpload(TUploadKind::Closures);
        if (!running.owns_lock()) return;
        std::vector<std::unique_ptr<TDataClosure>> closures = ReadClosuresToUpload();
        for (auto& closure : closures)
            if (closure->Exists && closure->IsCompleted()) SendClosure(*closure);
    } catch (const std::exception& e) {
        ReportApiError(e);
    }
}

bool TRestAPI::SendClosure(TDataClosure& aClosure) {
    try {
        if (!IsOnline() || !CheckToken()) return false;
        // The id selects the orders read below, so a closure without a positive one is not posted
        // at all.
        if (aClosure.ID <= 0) return false;
        // Amounts carry the decimal comma: a sum of 1250.5 goes out as "price=1250,5".
        std::vector<std::string> params = {
            "user_id=" + std::to_string(aClosure.IDUser),
            "price=" + FloatToStrRegional(aClosure.SumComplete),
            "cash=" + FloatToStrRegional(aClosure.SumCash),
            "card=" + FloatToStrRegional(aClosure.SumCreditCard),
            "ticket=" + FloatToStrRegional(aClosure.SumFoodVouchers),
            "not_payed=" + FloatToStrRegional(aClosure.SumNotPayed),
            "enterprise=" + FloatToStrRegional(aClosure.SumGratis),
            "delivery_normal=" + FloatToStrRegional(aClosure.SumDeliveryNormal),
            "delivery_takeaway=" + FloatToStrRegional(aClosure.SumDeliveryTakeAway),
        };
        // The field name repeats for each order: cloud ids 41 and 57 add "oid[]=41" and
        // "oid[]=57", and a closure without orders adds none.
        for (const std::string& id : ReadClosureOrderCloudIDs(aClosure.ID)) params.push_back("oid[]=" + id);
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "deadline-shift/bar", &params, GetAppVersion());
        TProcessorCloseNewOrders parser(response.Content);
        // The cloud's answer renews the token whatever happens to the local record.
        if (ApplyTokenRule(parser.ReadAccepted(), parser.Response))
            return aClosure.SaveAccepted();
        return false;
    } catch (const std::exception&) {
        // Counts as a failure of this closure alone; SendClosures goes on with the next.
        return false;
    }
}

bool TRestAPI::CloseNewOrders(int aIDUser, long double aSumComplete, long double aSumCash, long double aSumCreditCard,
                              long double aSumFoodVouchers, long double aSumNotPayed, long double aSumGratis) {
    try {
        if (!IsOnline() || !CheckToken()) return false;
        // Unlike the form of SendClosure, this one has no delivery sums and no order ids.
        const std::vector<std::string> params = {
            "user_id=" + std::to_string(aIDUser),
            "price=" + FloatToStrRegional(aSumComplete),
            "cash=" + FloatToStrRegional(aSumCash),
            "card=" + FloatToStrRegional(aSumCreditCard),
            "ticket=" + FloatToStrRegional(aSumFoodVouchers),
            "not_payed=" + FloatToStrRegional(aSumNotPayed),
            "enterprise=" + FloatToStrRegional(aSumGratis),
        };
        TBaseRestAPIResponse response = Call(TypeAPICallMethod::POST, "deadline-shift/bar", &params, GetAppVersion());
        TProcessorCloseNewOrders parser(response.Content);
        // Response is taken by reference, so the token rule sees it as ReadAccepted left it,
        // whichever argument is evaluated first.
        return ApplyTokenRule(parser.ReadAccepted(), parser.Response);
    } catch (const std::exception& e) {
        ReportApiError(e);
        return false;
    }
}
