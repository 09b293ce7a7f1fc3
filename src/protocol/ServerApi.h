// The dispatcher: parses a terminal request, binds it, runs the processor of its "method" and
// hands back the response. Requests from every channel run one at a time.
#pragma once

#include "platform/DateTime.h"
#include "protocol/ServerApiResponse.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class TClient;

class TServerAPI {
public:
    TServerAPI();
    ~TServerAPI();

    // aMessage and aResponseContent are Windows-1250 text. Answers the response's BroadcastPending.
    // A request that is not a JSON object or lacks "method" or "hash" gives an empty
    // aResponseContent, no aResponse and false. A non-empty "hash" that is no plain file name
    // (IsValidDatabaseHash) is answered with error 1002 before anything is selected or bound.
    bool ExecuteCommand(const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                        std::string& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse);

    void SaveLastSynchronize(TDateTime aDateTime) { LastSynchronize = aDateTime; }
    TDateTime HowLongLastSynchronize() const;
    bool IsToLongInactivity() const;
    TDateTime HowLongInactivity() const;
    void ClearInactivity() { LastActivity = Now(); }
    // Pings the cloud and records the answer in the online state.
    bool CheckOnline();

    // The credentials of the last terminal that spoke.
    TClient& LastClient() { return *FLastClient; }

    std::atomic<TDateTime> LastActivity{0};
    std::atomic<bool> FirstSynchronize{false};
    std::atomic<TDateTime> LastSynchronize{0};

private:
    // Selects the restaurant's database, records the credentials, loads the restaurant.
    void BindRequest(const TJson& aRequest, const std::string& aHash);

    std::recursive_mutex FExecuteMutex;
    std::unique_ptr<TClient> FLastClient;
};

TServerAPI& ServerAPI();
