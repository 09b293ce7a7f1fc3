// The cloud stand-in: the Quelmar API endpoints below "/api/v1" with their tokens, the restaurants
// of its seed, what it received, and the control operations behind "/sim/".
#pragma once

#include "SimForm.h"
#include "SimReceived.h"
#include "SimSeed.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace cloudsim {

struct TSimOptions {
    int TokenTtlSeconds = 3600;
    std::string StateFolder;    // empty: keep received data in memory only
    std::string CertificateZip; // the archive served to restaurants with EET on; empty: none
    bool Quiet = false;         // no line per call on standard output
};

struct TSimRequest {
    std::string Method; // "GET" or "POST"
    std::string Path;   // below "/api/v1/", token included, no leading "/"
    TFormFields Query;  // the URL's query ("sv", "av")
    TFormFields Form;   // the POST body's fields, in order
    std::string RemoteAddr;
};

struct TSimAnswer {
    int Status = 200;
    std::string ContentType = "application/json";
    std::string Body;
    int LateMs = 0; // held this long before it leaves, the request already taken
};

class TCloudSim {
  public:
    TCloudSim(std::vector<TSimRestaurant> aRestaurants, TSimOptions aOptions);

    // One call of the cloud API.
    TSimAnswer HandleApi(const TSimRequest& aRequest);

    // Control: what was received, the calls made, faults, tokens, the seed, the stock.
    TJson Received(const std::string& aKind);
    TJson ReceivedAll();
    void ClearReceived();
    TJson Calls();
    void ClearCalls();
    TJson Faults();
    void SetFaults(const TJson& aFaults); // throws std::invalid_argument on a malformed document
    void ClearFaults();
    void ExpireTokens();
    TJson Seed();
    void ReplaceSeed(std::vector<TSimRestaurant> aRestaurants);
    TJson Stock();

  private:
    struct TToken {
        size_t Restaurant = 0;
        std::string Login;
        std::string DeviceID;
        std::chrono::steady_clock::time_point Expires;
    };
    struct TAuth {
        bool Ok = false;
        size_t Restaurant = 0;
        std::string Login;
        std::string DeviceID;
        std::string How; // "credentials", "token" or "none"
    };
    struct TFaults {
        bool Down = false;
        int DelayMs = 0;
        std::map<std::string, int> LateMs; // per endpoint
        std::set<std::string> Refuse;
        std::set<std::string> Garbage;
    };
    TAuth Authenticate(const TSimRequest& aRequest, const std::string& aToken, std::string& aTokenState);
    TJson IssueToken(const TAuth& aAuth);
    TJson Success(const TAuth& aAuth, TJson aData);
    static TJson Failure(int aCode, const std::string& aMessage);
    TJson Record(const TAuth& aAuth, TJson aData);

    TJson Login(const TAuth& aAuth);
    TJson CatalogueList(const TAuth& aAuth, const std::string& aName);
    TJson Order(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson Closure(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson Storno(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson Timeline(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson DecreaseStock(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson OpenTables(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson StockList(const TAuth& aAuth);
    TJson CreateStockTaking(const TAuth& aAuth, const TSimRequest& aRequest);
    TJson StockTakingValues(const TAuth& aAuth, const TSimRequest& aRequest, const std::string& aId);
    TSimAnswer Certificate(const TAuth& aAuth, const std::string& aToken, const std::string& aStamp);

    void NoteCall(const TSimRequest& aRequest, const std::string& aEndpoint, const std::string& aAddress,
                  const std::string& aToken, const std::string& aTokenState, const TAuth& aAuth,
                  const std::string& aResult, int aErrorCode);

    std::mutex FLock;
    std::vector<TSimRestaurant> FRestaurants;
    TSimOptions FOptions;
    std::map<std::string, TToken> FTokens;
    TSimReceived FReceived;
    TFaults FFaults;
    std::deque<TJson> FCalls;
};

// Error codes of the stand-in's answers ("error_info"."code" and "error_code").
enum TSimErrorCode {
    SimError_Simulated = 1000,    // a failure switched on through /sim/fault
    SimError_InvalidInput = 1001, // a required form field is missing or malformed
    SimError_LoginOrToken = 1002, // unknown credentials, or a missing, unknown or expired token
    SimError_UnknownStockTaking = 1003,
    SimError_Certificate = 1004, // no certificate for the restaurant, or a wrong stamp
};

} // namespace cloudsim
