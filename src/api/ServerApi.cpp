/*
 * Runs terminal requests one at a time. ExecuteCommand takes the request lock, parses the message,
 * selects the restaurant's scope, binds the database and client, runs the processor registered for
 * the method and turns its response into answer text. The lock is given up only inside
 * CallOutsideRequestLock, which finds it through the thread-local HeldRequestLock and takes it
 * back afterwards. The last client of each restaurant is kept by hash under a mutex of its own and
 * handed out as copies. The time stamped at each request feeds the inactivity checks.
 */
#include "api/ServerApi.h"

#include "api/MethodTable.h"
#include "base/CodePage.h"
#include "base/OnlineState.h"
#include "base/ServerApiConsts.h"
#include "base/ServerLog.h"
#include "base/TerminalRequest.h"
#include "cloud/SyncClasses.h"
#include "cloud/TerminalCloud.h"
#include "store/ClientsClasses.h"
#include "store/DatabaseCheck.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"

#include <stdexcept>

namespace {

constexpr const char* DatabaseDamagedMessage = "Restaurant database damaged";

// The dispatcher's lock as the calling thread holds it while it runs a request; nullptr otherwise.
thread_local std::unique_lock<std::mutex>* HeldRequestLock = nullptr;

// Marks the calling thread as holding the dispatcher's lock while it lives.
class THeldRequestLock {
public:
    explicit THeldRequestLock(std::unique_lock<std::mutex>& aLock) { HeldRequestLock = &aLock; }
    ~THeldRequestLock() { HeldRequestLock = nullptr; }
    THeldRequestLock(const THeldRequestLock&) = delete;
    THeldRequestLock& operator=(const THeldRequestLock&) = delete;
};

// Runs a request's hand-over when the request ends, whichever way it ends.
class TWhenAnswered {
public:
    explicit TWhenAnswered(const std::function<void()>& aAnswered) : FAnswered(aAnswered) {}
    // A destructor must not let an exception out, least of all during unwinding, so a failing
    // hand-over is logged here. An empty function means nothing was asked for.
    ~TWhenAnswered() {
        if (!FAnswered) return;
        try {
            FAnswered();
        } catch (const std::exception& e) {
            LogException("Error (TServerAPI.ExecuteCommand): ", e);
        }
    }
    TWhenAnswered(const TWhenAnswered&) = delete;
    TWhenAnswered& operator=(const TWhenAnswered&) = delete;

private:
    // Held by reference, not copied: the caller's function has to outlive this object, which it
    // does as a parameter of ExecuteCommand.
    const std::function<void()>& FAnswered;
};

// The selected restaurant's database is damaged: its requests are refused, not answered from it.
class EDamagedRestaurant : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void ReportFailure(const std::string& aContext, const std::exception& aException) {
    LogException(aContext, aException);
    GetFormServerLog().ShowLog(aContext + aException.what(), LOG_LEVEL_HIGH);
}

// A request refused before any method runs: the error with the request's uuid, logged as aLogLine.
void Refuse(const char* aLogLine, int aCode, const std::string& aMessage, const std::string& aUUID,
            TAnswerText& aResponseContent, std::unique_ptr<TServerAPIResponse>& aResponse) {
    GetFormServerLog().ShowLog(aLogLine, LOG_LEVEL_HIGH);
    auto response = std::make_unique<TServerAPIResponse>();
    response->SetError(aCode, aMessage);
    response->Add("request_uuid", aUUID);
    // The text is made before the response is moved to the caller, since the local pointer is
    // empty afterwards.
    aResponseContent = response->ToAnswerText();
    aResponse = std::move(response);
}

}  // namespace

TServerAPI::TServerAPI() = default;
TServerAPI::~TServerAPI() = default;

// Gives a copy of the client that last called for the current restaurant, or a fresh TClient when
// there is none, so the result is never null. A copy is needed because AssignLastClient may
// replace the stored object as soon as the mutex is free.
std::unique_ptr<TClient> TServerAPI::LastClient() const {
    auto client = std::make_unique<TClient>();
    const std::string hash = TRestaurantScope::CurrentHash();
    std::lock_guard<std::mutex> lock(FClientsMutex);
    auto found = FLastClients.find(hash);
    if (found != FLastClients.end()) client->Assign(static_cast<const TData&>(*found->second));
    return client;
}

void TServerAPI::AssignLastClient(const TJson& aRequest) { AssignLastClient(TTerminalCredentials::Read(aRequest)); }

std::vector<std::pair<std::string, std::unique_ptr<TClient>>> TServerAPI::LastClients() const {
    std::vector<std::pair<std::string, std::unique_ptr<TClient>>> clients;
    std::lock_guard<std::mutex> lock(FClientsMutex);
    for (const auto& [hash, client] : FLastClients) {
        // Clients recorded while no restaurant was selected sit under the empty hash and belong to
        // no restaurant.
        if (hash.empty()) continue;
        auto copy = std::make_unique<TClient>();
        copy->Assign(static_cast<const TData&>(*client));
        clients.emplace_back(hash, std::move(copy));
    }
    return clients;
}

void TServerAPI::ClearLastClients() {
    std::lock_guard<std::mutex> lock(FClientsMutex);
    FLastClients.clear();
}

void TServerAPI::AssignLastClient(const TTerminalCredentials& aCredentials) {
    auto client = std::make_unique<TClient>();
    client->Assign(aCredentials);
    const std::string hash = TRestaurantScope::CurrentHash();
    // The client is built before locking, so the mutex covers just the replacement of the map
    // entry.
    std::lock_guard<std::mutex> lock(FClientsMutex);
    FLastClients[hash] = std::move(client);
}

// Prepares the selected scope for the method and reports trouble by raising. It must run inside
// the request's TRestaurantScope, because the last client is filed under the current hash. The
// damage check comes first, so a damaged restaurant gets neither a new last client nor a reload.
void TServerAPI::BindRequest(const TTerminalRequest& aRequest) {
    TMyConnection* db = GetConnection();
    if (!db) throw std::runtime_error("Nedočkal jsem se přistupu k DB");
    if (std::string damage = DamageOfFile(db->DatabaseFile()); !damage.empty()) throw EDamagedRestaurant(damage);
    AssignLastClient(aRequest.Credentials);
    const TTerminalCredentials& credentials = aRequest.Credentials;
    if (!aRequest.Hash.empty() && !credentials.ApiAppKey.empty() && LoadRestaurant(credentials.ApiAppKey)) {
        TClient client;
        client.Assign(credentials);
        // The lock is released during the download, so another request may run then; the shared
        // pointer keeps this restaurant's data alive until the call returns.
        const std::shared_ptr<const TDataRestaurant> restaurant = GetRestaurant();
        CallOutsideRequestLock([&] { TTerminalCloud(client).DownloadCertificate(*restaurant); });
    }
}

bool TServerAPI::ExecuteCommand(const std::string& aIPAddress, const std::string& aHostName,
                                const std::string& aMessage, std::string& aResponseContent,
                                std::unique_ptr<TServerAPIResponse>& aResponse) {
    TAnswerText answer;
    const bool pending = ExecuteCommand(aIPAddress, aHostName, aMessage, answer, aResponse);
    aResponseContent = answer.Joined();
    return pending;
}

bool TServerAPI::ExecuteCommand(const std::string& aIPAddress, const std::string& aHostName,
                                const std::string& aMessage, TAnswerText& aResponseContent,
                                std::unique_ptr<TServerAPIResponse>& aResponse,
                                const std::function<void()>& aAnswered) {
    // Declaration order matters here: locals are destroyed in reverse, so the hand-over runs
    // first, then the thread's mark is cleared, and the mutex is released last.
    std::unique_lock<std::mutex> lock(FExecuteMutex);
    const THeldRequestLock held(lock);
    // Ends before the lock does, after everything else of the request.
    const TWhenAnswered answered(aAnswered);
    aResponseContent = TAnswerText();
    aResponse.reset();
    LastActivity = Now();

    TTerminalRequest request;
    try {
        request = TTerminalRequest::Parse(AnsiToUtf8(aMessage), aIPAddress, aHostName);
        // A hash that is missing, cannot name a database file or is no text at all (null, a number,
        // an array) selects nothing and binds nothing: the request would otherwise run on whichever
        // restaurant was selected before, or on a file named after the value.
        if (!request.HashIsText || (!request.Hash.empty() && !IsValidDatabaseHash(request.Hash))) {
            Refuse("Požadavek odmítnut: neplatný hash restaurace", ServerApiError_UnknownInputData,
                   ServerApiErrorMessage_UnknownInputData, request.UUID, aResponseContent, aResponse);
            return false;
        }
    } catch (const std::exception& e) {
        // Unlike a refusal, this leaves the answer text empty and aResponse null, as both were
        // reset above; a failed binding below ends the same way.
        ReportFailure("Error (TServerAPI.ExecuteCommand): ", e);
        return false;
    }
    const std::string& uuid = request.UUID;

    // "hash":"" keeps the restaurant the channel served last.
    std::string restaurant = request.Hash;
    // An already active scope on this thread wins over the remembered restaurant. For example,
    // with "hash":"" and no scope, a channel that last served restaurant A continues with A.
    if (restaurant.empty())
        restaurant = TRestaurantScope::Current() ? TRestaurantScope::CurrentHash() : FLastRestaurant;
    TRestaurantScope scope(restaurant);
    try {
        BindRequest(request);
    } catch (const EDamagedRestaurant&) {
        Refuse("Požadavek odmítnut: databáze restaurace je poškozená", ServerApiError_UnknownError,
               DatabaseDamagedMessage, uuid, aResponseContent, aResponse);
        return false;
    } catch (const std::exception& e) {
        ReportFailure("Error (TServerAPI.ExecuteCommand): ", e);
        return false;
    }

    std::unique_ptr<TServerAPIResponse> response;
    const auto& table = MethodTable();
    auto entry = table.find(request.Method);
    if (entry != table.end()) {
        std::unique_ptr<TTerminalProcessor> processor = entry->second(request);
        try {
            processor->Execute();
            response = processor->TakeResponse();
            if (!response) response = std::make_unique<TServerAPIResponse>();
            try {
                response->Add("request_uuid", uuid);
            } catch (const std::exception& e) {
                // A uuid that cannot be added is only logged, so the result of the executed method
                // is still answered.
                ReportFailure("Error (TServerAPI.ExecuteCommand) - nepodarilo se mi zpracovat UUID. ", e);
            }
        } catch (const std::exception& e) {
            ReportFailure("Error (TServerAPI.ExecuteCommand): ", e);
            // Whatever the processor had put in its response before raising is still sent; without
            // one, an empty response takes its place.
            response = processor->TakeResponse();
            if (!response) response = std::make_unique<TServerAPIResponse>();
        }
    } else {
        response = std::make_unique<TServerAPIResponse>();
        response->SetError(ServerApiError_UnknownMethod, ServerApiErrorMessage_UnknownMethod);
        response->Add("request_uuid", uuid);
    }

    // The offline search may have moved the request to the restaurant that knows its terminal.
    response->Restaurant = scope.Hash();
    if (!scope.Hash().empty()) FLastRestaurant = scope.Hash();
    aResponseContent = response->ToAnswerText();
    // Read before the move below, which leaves response null.
    bool pending = response->BroadcastPending;
    aResponse = std::move(response);
    return pending;
}

// Gives 0 when no request has come yet, whereas IsToLongInactivity treats that case as long
// inactivity. The time is copied once, so the test and the subtraction use the same value.
TDateTime TServerAPI::HowLongInactivity() const {
    TDateTime last = LastActivity;
    return IsDateTimeSet(last) ? Now() - last : 0;
}

bool TServerAPI::IsToLongInactivity() const {
    // Until the first synchronization is recorded, the answer is true however recent the last
    // request is. After that the limit is ten minutes: a request at 12:00 gives false at 12:05 and
    // true at 12:11.
    if (!SyncRecord().FirstSynchronize) return true;
    TDateTime last = LastActivity;
    if (!IsDateTimeSet(last)) return true;
    return Now() - last > MinutesSpan(10);
}

TServerAPI& ServerAPI() {
    static TServerAPI api;
    return api;
}

// Runs aCall with the request lock released, so a slow cloud call does not block other terminals.
// Another request may run in the meantime, so state read under the lock before the call may have
// changed after it. A thread that does not hold the lock simply runs aCall.
void CallOutsideRequestLock(const std::function<void()>& aCall) {
    std::unique_lock<std::mutex>* held = HeldRequestLock;
    if (!held || !held->owns_lock()) {
        aCall();
        return;
    }
    // Taken again on the way out, also when aCall raises.
    struct TRelock {
        std::unique_lock<std::mutex>* Lock;
        ~TRelock() {
            Lock->lock();
            HeldRequestLock = Lock;
        }
    } relock{held};
    // Cleared while the lock is free, so a nested CallOutsideRequestLock runs its call directly
    // instead of unlocking a second time.
    HeldRequestLock = nullptr;
    held->unlock();
    aCall();
}
