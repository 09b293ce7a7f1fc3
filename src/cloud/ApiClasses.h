// The cloud operations. Each follows one calling order: check the token, build the parameters,
// Call, parse the answer; after a successful answer the renewed token is kept, after a failed one
// the device's token is hidden so the next operation logs in again.
#pragma once

#include "base/ServerApiResponse.h"
#include "cloud/ApiBase.h"
#include "cloud/UploadLock.h"

#include <filesystem>
#include <functional>
#include <mutex>

class TDataClosure;
class TDataOrder;
class TDataOrderItem;
class TDataRestaurant;
struct TDataPrintBonItem;

// The folder of the current restaurant's kitchen tickets waiting to be sent ("ToBeSend/<hash>" in
// the working folder; "ToBeSend" itself outside a restaurant scope), with a trailing "/".
std::string KitchenQueueFolder();

class TRestAPI : public TBaseRestAPI {
public:
    using TBaseRestAPI::TBaseRestAPI;

    // Pings the cloud.
    bool CheckOnline();
    // Makes sure a valid access token is held, logging in when needed.
    bool CheckToken();

    // The full synchronisation run: the catalogue downloads, the pending uploads, the certificate.
    // True when the cloud was reachable at its start and no error escaped.
    bool SynchronizeData();
    // Currencies (through a second login) and users replace their tables; categories and
    // products are merged. True when the answer succeeded.
    bool SynchronizeCurrencies();
    bool SynchronizeUsers();
    bool SynchronizeCategories();
    bool SynchronizeProducts();
    // Kitchen production: every queued kitchen ticket sent again; always false.
    bool SynchronizeKitchenProduction();
    // The oldest 50 timeline rows; the rows the answer names are deleted. False when none or refused.
    bool SendTimeline();
    // One kitchen ticket from the print lines and/or JSON items (aResend false): true when the
    // cloud accepted it, else it is queued. With aResend true: the queue is sent again.
    bool SendBon(const std::string& aDeskId, const std::vector<TDataPrintBonItem>* aData, const TJson* aJsonValues,
                 bool aResend);
    // The stock movements summed per product (20 products a call); the products the answer names
    // lose their movements. False when none or refused.
    bool SendWarehouses();
    // The order queue, in batches of five orders a call, the longest untried first (each try moves
    // an order to the back), batch after batch until the queue is empty or an order of a batch stays
    // in it. An order not yet confirmed by EET is registered there first and is sent to the cloud
    // only once it needs no registration or has it.
    void SendOrders();
    // The open desks with their items; posted even when none is open.
    void SendOpenedTables();
    // Every closure the cloud has not accepted yet and whose orders it has all acknowledged.
    void SendClosures();
    // One closure with the cloud ids of its orders. On acceptance, in one transaction: synced_at is
    // set and the closure's orders, their items and discounts are deleted. True when both happened.
    bool SendClosure(TDataClosure& aClosure);
    // The totals of a till closing reported directly (no local record).
    bool CloseNewOrders(int aIDUser, long double aSumComplete, long double aSumCash, long double aSumCreditCard,
                        long double aSumFoodVouchers, long double aSumNotPayed, long double aSumGratis);
    // A cancelled quantity of an order item. The storno row (and, for goods back to stock, the
    // stock movement of minus the quantity) is recorded first, whatever the cloud answers; the
    // cloud is told once. True when the cloud accepted the report.
    bool StornoOrderItem(const TDataOrderItem& aOrderItem, int aIDUser, long double aCount, long double aPrice,
                         bool aToWareHouse);
    // One order to the cloud; an order already acknowledged answers true without a call. On
    // acceptance the cloud's id, Synced and QMSynced are stored. aErrorCode: the cloud's error code.
    bool CloseOrder(TDataOrder& aOrder, bool aIsOnline, int& aErrorCode);

    // Stock-taking: the cloud's stock list as it answered it (empty when the call failed); a new
    // stock-taking of the user (its cloud id into aIDStockTaking); the counted values into it.
    std::string GetStockTakingResponse();
    bool CreateStockTaking(int aIDUser, int& aIDStockTaking);
    bool SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues);

    // Fetches and unpacks the restaurant's EET certificate archive when the certificate is missing.
    bool DownloadCertificate(const TDataRestaurant& aRestaurant);

private:
    // The upload of aKind may run: no other upload of its kind runs for the restaurant (the lock
    // answered is then held, UploadLock.h), the server is online and a token is held. Otherwise the
    // lock answered is not held.
    std::unique_lock<std::mutex> BeginUpload(TUploadKind aKind);
    // One catalogue download: token check, call, parse, store on success, token rule.
    template <class TParser>
    bool Download(TypeAPICallMethod aMethod, const std::string& aAddress, TParser& aParser,
                  const std::function<void(TParser&)>& aStore);
    void ResendKitchenTickets();
    void ResendKitchenTickets(const std::filesystem::path& aFolder);
};
