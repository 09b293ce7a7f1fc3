// Cloud calls on a terminal's behalf: each runs one cloud operation on an API object made from the
// terminal's credentials. Errors are not shown to the operator unless said.
#pragma once

#include "base/ServerApiResponse.h"

#include <string>
#include <vector>

class TClient;
class TData;
class TDataRestaurant;
struct TDataPrintBonItem;

class TTerminalCloud {
public:
    explicit TTerminalCloud(TClient& aClient) : FClient(aClient) {}

    // Logs in with the terminal's credentials; keeps the token in its Token and TokenTimeOut, and
    // the restaurant the cloud answered with (a token still held brings none) in its Restaurant().
    bool HasAccess();
    // Stock-taking in the cloud.
    bool CreateStockTaking(int aIDUser, int& aIDStockTaking);
    bool SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues);
    // Fetches the restaurant's EET certificate when it is missing.
    bool DownloadCertificate(const TDataRestaurant& aRestaurant);
    // Uploads.
    void SendOpenedTables();
    bool SendWarehouses();
    void SendOrders();
    // False without a call when aOrder is not an order.
    bool CloseOrder(TData& aOrder, bool aIsOnline, int& aErrorCode);
    void SendClosures();
    bool CloseNewOrders(int aIDUser, long double aSumComplete, long double aSumCash, long double aSumCreditCard,
                        long double aSumFoodVouchers, long double aSumNotPayed, long double aSumGratis);
    // False without a call when aOrderItem is no order item.
    bool StornoOrderItem(const TData& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                         bool aToWareHouse);
    bool SendTimeline();
    bool SendBon(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData, const TJson* aJsonValues);
    // The kitchen-ticket queue sent again; this one may show cloud errors to the operator.
    bool SendKitchenProduction();

private:
    TClient& FClient;
};
