// The client's uploads: each runs one cloud operation on an API object made from its credentials.
#include "cloud/ApiClasses.h"
#include "store/ClientsClasses.h"
#include "store/OrdersClasses.h"

namespace {

// Makes a TRestAPI for this one call and returns whatever aWork returns, so one helper serves both
// the void and the bool operations. The API object is destroyed on return, so aWork must finish
// with it and keep no reference to it. aWork runs before this returns, which is why the lambdas
// below may capture their caller's arguments by reference.
template <typename TWork>
auto WithApi(const TClient& aClient, bool aDisplayError, TWork aWork) {
    TRestAPI api(aClient.ApiLogin, aClient.ApiAppKey, aClient.DeviceID, aClient.ApplicationType, aClient.AppVer);
    api.DisplayError = aDisplayError;
    return aWork(api);
}

}  // namespace

void TClient::SendOpenedTables() {
    WithApi(*this, false, [](TRestAPI& aApi) { aApi.SendOpenedTables(); });
}

bool TClient::SendWarehouses() {
    return WithApi(*this, false, [](TRestAPI& aApi) { return aApi.SendWarehouses(); });
}

void TClient::SendClosures() {
    WithApi(*this, false, [](TRestAPI& aApi) { aApi.SendClosures(); });
}

bool TClient::CloseNewOrders(int aIDUser, long double aSumComplete, long double aSumCash, long double aSumCreditCard,
                             long double aSumFoodVouchers, long double aSumNotPayed, long double aSumGratis) {
    return WithApi(*this, false, [&](TRestAPI& aApi) {
        return aApi.CloseNewOrders(aIDUser, aSumComplete, aSumCash, aSumCreditCard, aSumFoodVouchers, aSumNotPayed,
                                   aSumGratis);
    });
}

bool TClient::StornoOrderItem(const TData& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                              bool aToWareHouse) {
    const auto* item = dynamic_cast<const TDataOrderItem*>(&aOrderItem);
    // The parameter admits any TData, so the real type is checked here; another kind of record
    // answers false before an API object is made.
    if (!item) return false;
    return WithApi(*this, false, [&](TRestAPI& aApi) {
        return aApi.StornoOrderItem(*item, aIDUser, aCount, aPrice, aToWareHouse);
    });
}

void TClient::SendOrders() {
    WithApi(*this, false, [](TRestAPI& aApi) { aApi.SendOrders(); });
}

bool TClient::CloseOrder(TData& aOrder, bool aIsOnline, int& aErrorCode) {
    auto* order = dynamic_cast<TDataOrder*>(&aOrder);
    // When the record is not a TDataOrder, aErrorCode stays as the caller set it, so it tells
    // something only after the operation has run.
    if (!order) return false;
    return WithApi(*this, false, [&](TRestAPI& aApi) { return aApi.CloseOrder(*order, aIsOnline, aErrorCode); });
}

bool TClient::SendTimeline() {
    return WithApi(*this, false, [](TRestAPI& aApi) { return aApi.SendTimeline(); });
}

bool TClient::SendBon(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData,
                      const TJson* aJsonValues) {
    return WithApi(*this, false, [&](TRestAPI& aApi) { return aApi.SendBon(aDeskId, aData, aJsonValues, false); });
}

bool TClient::SendKitchenProduction() {
    // The only upload here that runs with DisplayError on; the others pass false.
    return WithApi(*this, true, [](TRestAPI& aApi) { return aApi.SynchronizeKitchenProduction(); });
}

void TClient::SendTestBon() {
    WithApi(*this, false, [](TRestAPI&) {});
}
