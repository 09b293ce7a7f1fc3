// The dispatcher: parses a terminal request, binds it, runs the processor of its "method" and
// hands back the response. Requests from every channel run one at a time, each under the
// dispatcher's lock, on whichever thread calls it; a cloud or EET call inside a request runs with
// the lock released (CallOutsideRequestLock), so that a request waiting on the network does not
// hold up the others.
//
// A request runs in the scope of its restaurant (RestaurantScope.h): its "hash", or for "hash":""
// the restaurant its channel served last. The transport runs each request inside a scope of its
// connection's restaurant, which names the channel's; a caller without a scope of its own is one
// channel. The response names the restaurant it ran on (TServerAPIResponse::Restaurant).
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TClient;
class TTerminalRequest;
struct TTerminalCredentials;

class TServerAPI {
public:
    TServerAPI();
    ~TServerAPI();

    // aMessage and aResponseContent are Windows-1250 text. Answers the response's BroadcastPending.
    // A request that is not a JSON object or lacks "method" or "hash" gives an empty
    // aResponseContent, no aResponse and false. A non-empty "hash" that is no plain file name
    // (IsValidDatabaseHash) is answered with error 1002 before anything is selected or bound.
    // aAnswered, when given, runs under the dispatcher's lock once aResponseContent and aResponse
    // are final: what it hands on keeps the order in which the requests ran.
    bool ExecuteCommand(const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                        TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse,
                        const std::function<void()>& aAnswered = {});
    // The same with the answer in one string.
    bool ExecuteCommand(const std::string& aIPAddress, const std::string& aHostName, const std::string& aMessage,
                        std::string& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse);

    bool IsToLongInactivity() const;
    TDateTime HowLongInactivity() const;
    void ClearInactivity() { LastActivity = Now(); }

    // The credentials of the last terminal of the current scope's restaurant that spoke (a copy).
    std::unique_ptr<TClient> LastClient() const;
    // Records a request's credentials as the current restaurant's last terminal (absent keys empty).
    void AssignLastClient(const TJson& aRequest);
    void AssignLastClient(const TTerminalCredentials& aCredentials);
    // Every restaurant whose terminals have spoken, with a copy of its last terminal, by hash.
    std::vector<std::pair<std::string, std::unique_ptr<TClient>>> LastClients() const;
    // Forgets every restaurant's last terminal, as a new start of the server would.
    void ClearLastClients();

    std::atomic<TDateTime> LastActivity{0};

private:
    // Refuses a damaged restaurant file, records the credentials, loads the restaurant.
    void BindRequest(const TTerminalRequest& aRequest);

    std::mutex FExecuteMutex;
    mutable std::mutex FClientsMutex;
    std::map<std::string, std::unique_ptr<TClient>> FLastClients;  // by restaurant hash
    // The restaurant of the last request of callers that run no scope of their own.
    std::string FLastRestaurant;
};

TServerAPI& ServerAPI();

// Runs aCall, a call that waits on the cloud or EET, with the dispatcher's lock released when the
// calling thread holds it, so that other terminals' requests run meanwhile; the lock is held again
// when aCall returns or raises. What the request read before may have been changed by then.
void CallOutsideRequestLock(const std::function<void()>& aCall);
