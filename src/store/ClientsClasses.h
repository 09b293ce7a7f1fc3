// A terminal's cloud credentials: login, application key, device id, application type and
// version, its address, and its copy of the restaurant. Kept in the `clients` table, one row per
// credential triple, beside a copy of the restaurant's data; ClientsClasses.cpp names the table's
// columns once for both records.
//
// The application key is a secret: the table keeps only its digest (AppKeyDigest). A record read
// from a row keeps the key the terminal sent; cloud calls always use that one.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "base/TerminalRequest.h"
#include "store/DataClasses.h"
#include "store/RestaurantClasses.h"

#include <memory>
#include <string>
#include <vector>

class TClient : public TData {
public:
    TClient();
    ~TClient() override;

    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override { return CloneAs<TClient>(); }
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // Takes a terminal request's credentials; Exists when a login was given.
    void Assign(const TTerminalCredentials& aCredentials);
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

// Reads the restaurant of the first `clients` row with the application key aApiAppKey into
// aRestaurant, as far as its columns read (a column missing or a value that does not read ends it,
// the fields from there on keep what they held). Answers whether there was a row; throws when the
// query cannot run.
bool ReadRestaurantOfKey(const std::string& aApiAppKey, TBaseDataRestaurant& aRestaurant);

// The stored form of an application key: SHA-256 of its stored text, 64 lower-case hex digits.
std::string AppKeyDigest(const std::string& aApiAppKey);
