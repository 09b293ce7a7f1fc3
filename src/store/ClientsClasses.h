// A terminal's cloud credentials: login, application key, device id, application type and
// version, its address, and its copy of the restaurant. Kept in the `clients` table, one row per
// credential triple, beside a copy of the restaurant's data.
//
// The application key is a secret: the table keeps only its digest (AppKeyDigest). A record read
// from a row keeps the key the terminal sent; cloud calls always use that one.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/DataClasses.h"
#include "store/RestaurantClasses.h"

#include <memory>
#include <string>
#include <vector>

struct TDataPrintBonItem;

class TClient : public TData {
public:
    TClient();
    ~TClient() override;

    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override { return CloneAs<TClient>(); }
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // Reads the credentials of a terminal request; Exists when a login was given.
    void Assign(const TJson& aJsonObject);
    void Assign(const std::string& aJsonString);

    using TData::GetData;
    // Loads the row of the selected database with these credentials.
    void GetData(const std::string& aApiLogin, const std::string& aApiAppKey, const std::string& aDeviceID);
    // Finds this client's row; offline, also in every restaurant's database file, moving the
    // shared connection to the first file that knows the client.
    void GetDataFromDB();
    // Well-formed ("BAR" terminal with login, key and device); offline also known (Exists).
    bool IsValid() const;
    // Stores the client and its restaurant (update of its row, or a new row).
    bool Save();

    TDataRestaurant& Restaurant();
    const TDataRestaurant& Restaurant() const;

    // Cloud calls on the client's behalf.
    // Logs in with the client's credentials; keeps the token in Token and TokenTimeOut, and the
    // restaurant the cloud answered with (a token still held brings none) in Restaurant().
    bool HasAccess();
    // Starts a full synchronisation run of the current restaurant with these credentials unless one
    // is going.
    bool SynchronizeData();
    // Stock-taking in the cloud.
    bool CreateStockTaking(int aIDUser, int& aIDStockTaking);
    bool SendStockTakingValues(int aIDStockTaking, const TJson* aJsonValues);
    // Fetches the restaurant's EET certificate when it is missing.
    bool DownloadCertificate(const TDataRestaurant& aRestaurant);
    // Uploads (ClientsUploads.cpp).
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
    void SendTestBon();

    std::string IPAddress;        // text(255)
    std::string HostName;         // text(255)
    std::string ApiLogin;         // text(255)
    std::string ApiAppKey;        // text(255)
    std::string DeviceID;         // text(255)
    std::string ApplicationType;  // text(255)
    std::string AppVer;           // text(10)
    std::string Token;            // text(255)
    TDateTime TokenTimeOut = 0;

private:
    mutable std::unique_ptr<TDataRestaurant> fRestaurant;
};

// What a cloud login said about a terminal's restaurant, stored in that restaurant's own file when
// the terminal is stored there (and that restaurant's record reloaded). The calling unit of work
// keeps its own restaurant; a file that does not exist yet is not created.
void StoreCloudRestaurant(const std::string& aApiLogin, const std::string& aApiAppKey, const std::string& aDeviceID,
                          const TBaseDataRestaurant& aRestaurant);

// The stored form of an application key: SHA-256 of its stored text, 64 lower-case hex digits.
std::string AppKeyDigest(const std::string& aApiAppKey);
