/*
 * Forwards a terminal's cloud operations to TRestAPI. The methods go through WithApi, which builds
 * an API object from the client's credentials for that one call and passes back what the operation
 * returned. HasAccess is the exception: it builds its own object, because it has to copy the token
 * and the restaurant into the client before the object is gone.
 */
#include "cloud/TerminalCloud.h"

#include "cloud/ApiClasses.h"
#include "store/ClientsClasses.h"
#include "store/OrdersClasses.h"

namespace {

// The API object lives only while aWork runs, so aWork must not keep a reference or pointer to it.
// The return type is deduced from aWork, which lets one helper serve operations with and without a
// result. The credentials are read from the client at each call, so a change to them counts from
// the next call on.
template <typename TWork>
auto WithApi(const TClient& aClient, bool aDisplayError, TWork aWork) {
    TRestAPI api(aClient.ApiLogin, aClient.ApiAppKey, aClient.DeviceID, aClient.ApplicationType, aClient.AppVer);
    api.DisplayError = aDisplayError;
    return aWork(api);
}

}  // namespace

void TTerminalCloud::SendOpenedTables() {
    WithApi(FClient, false, [](TRestAPI& aApi) { aApi.SendOpenedTables(); });
}

bool TTerminalCloud::SendWarehouses() {
    return WithApi(FClient, false, [](TRestAPI& aApi) { return aApi.SendWarehouses(); });
}

void TTerminalCloud::SendClosures() {
    WithApi(FClient, false, [](TRestAPI& aApi) { aApi.SendClosures(); });
}

bool TTerminalCloud::CloseNewOrders(int aIDUser, long double aSumComplete, long double aSumCash, long double aSumCreditCard,
                             long double aSumFoodVouchers, long double aSumNotPayed, long double aSumGratis) {
    // Capturing by reference is enough here, since WithApi runs the lambda before it returns and
    // the arguments outlive it.
    return WithApi(FClient, false, [&](TRestAPI& aApi) {
        return aApi.CloseNewOrders(aIDUser, aSumComplete, aSumCash, aSumCreditCard, aSumFoodVouchers, aSumNotPayed,
                                   aSumGratis);
    });
}

bool TTerminalCloud::StornoOrderItem(const TData& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                              bool aToWareHouse) {
    // The pointer form of dynamic_cast gives null for another type instead of throwing, so the
    // test below can end the call before an API object is made.
    const auto* item = dynamic_cast<const TDataOrderItem*>(&aOrderItem);
    if (!item) return false;
    return WithApi(FClient, false, [&](TRestAPI& aApi) {
        return aApi.StornoOrderItem(*item, aIDUser, aCount, aPrice, aToWareHouse);
    });
}

void TTerminalCloud::SendOrders() {
    WithApi(FClient, false, [](TRestAPI& aApi) { aApi.SendOrders(); });
}

bool TTerminalCloud::CloseOrder(TData& aOrder, bool aIsOnline, int& aErrorCode) {
    // When the cast fails, aErrorCode keeps the value the caller gave it, so it means something
    // only after a call was made.
    auto* order = dynamic_cast<TDataOrder*>(&aOrder);
    if (!order) return false;
    return WithApi(FClient, false, [&](TRestAPI& aApi) { return aApi.CloseOrder(*order, aIsOnline, aErrorCode); });
}

bool TTerminalCloud::SendTimeline() {
    return WithApi(FClient, false, [](TRestAPI& aApi) { return aApi.SendTimeline(); });
}

bool TTerminalCloud::SendBon(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData,
                      const TJson* aJsonValues) {
    return WithApi(FClient, false, [&](TRestAPI& aApi) { return aApi.SendBon(aDeskId, aData, aJsonValues, false); });
}

bool TTerminalCloud::SendKitchenProduction() {
    return WithApi(FClient, true, [](TRestAPI& aApi) { return aApi.SynchronizeKitchenProduction(); });
}

bool TTerminalCloud::HasAccess() {
    TRestAPI api(FClient.ApiLogin, FClient.ApiAppKey, FClient.DeviceID, FClient.ApplicationType, FClient.AppVer);
    api.DisplayError = false;
    // A refused login leaves by this line, so the client keeps its earlier token, time-out and
    // restaurant.
    if (!api.CheckToken()) return false;
    FClient.Token = api.Token;
    FClient.TokenTimeOut = api.TokenTimeOut;
    // A login answers with the terminal's restaurant; a token still held brings none.
    if (!api.Restaurant().Hash.empty())
        FClient.Restaurant().Assign(static_cast<const TBaseDataRestaurant&>(api.Restaurant()));
    // Access rests on CheckToken alone: the answer is true also when no restaurant came and the
    // client's own was left as it was.
    return true;
}

bool TTerminalCloud::DownloadCertificate(const TDataRestaurant& aRestaurant) {
    return WithApi(FClient, false, [&](TRestAPI& aApi) { return aApi.DownloadCertificate(aRestaurant); });
}

bool TTerminalCloud::CreateStockTaking(int aIDUser, int& aIDStockTaking) {
    // aIDStockTaking is captured by reference, so what the API call stores in it reaches the
    // caller.
    return WithApi(FClient, false, [&](TRestAPI& aApi) { return aApi.CreateStockTaking(aIDUser, aIDStockTaking); });
}

bool TTerminalCloud::SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues) {
    return WithApi(FClient, false,
                   [&](TRestAPI& aApi) { return aApi.SendStockTakingValues(aIDStockTaking, aJsonValues); });
}
