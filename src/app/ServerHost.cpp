/*
 * Carries the server from creation to shutdown as a chain of timers and background jobs. Create
 * opens the transport and the status endpoint; the single-shot start timer then leads to an online
 * check, and its end leads to opening the request port. The synchronisation tick starts full runs,
 * ticket resends and online checks, while the slower upload tick sends pending data restaurant by
 * restaurant. Work for a restaurant is done inside a TRestaurantScope, with the credentials of the
 * last terminal that spoke for it.
 */
#include "app/ServerHost.h"

#include "api/ServerApi.h"
#include "base/HostLib.h"
#include "base/MemoryRelease.h"
#include "base/OnlineState.h"
#include "base/OperatorReport.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "base/SystemdNotify.h"
#include "cloud/SyncClasses.h"
#include "cloud/TerminalCloud.h"
#include "eet/TrustedAuthorities.h"
#include "net/StatusServer.h"
#include "store/Backups.h"
#include "store/ClientsClasses.h"
#include "store/DBClasses.h"
#include "store/RestaurantScope.h"

#include <algorithm>
#include <memory>

// Sets intervals and connections only; no timer runs until Create, OpenAfterPing or
// ButtonStartClick starts it.
TServerHost::TServerHost(const TTransportConfig& aConfig, QObject* aParent)
    : QObject(aParent), FConfig(aConfig), FTransport(std::make_unique<TServerTransport>(aConfig, this)),
      FStatusServer(std::make_unique<TStatusServer>()) {
    TimerStart.setInterval(StartDelay);
    TimerStart.setSingleShot(true);
    TimerUpdates.setInterval(1000);
    TimerSync.setInterval(1000);
    TimerMinute.setInterval(UploadInterval);
    connect(&TimerStart, &QTimer::timeout, this, &TServerHost::TimerStartTimer);
    connect(&TimerSync, &QTimer::timeout, this, &TServerHost::TimerSyncTimer);
    connect(&TimerMinute, &QTimer::timeout, this, [this] {
        StartJob({UploadTickKind, ""}, [this] { TimerMinuteTimer(); }, TJobStart::UnlessRunning);
    });
    // Both receivers hang on the status timer, so the memory release is also ticked only once
    // OpenAfterPing has started it.
    connect(&TimerUpdates, &QTimer::timeout, this, &TServerHost::StatusTick);
    connect(&TimerUpdates, &QTimer::timeout, this,
            [] { GetMemoryRelease().Tick(TMemoryRelease::TClock::now()); });
}

// The upload job counts in TimerIteratorCount and the online check posts back to this object, so
// the jobs have to end here, before the members are destroyed.
TServerHost::~TServerHost() {
    FStatusServer->Stop();
    Jobs().Wait({UploadTickKind, ""});
    Jobs().Wait({KitchenResendKind, ""});
    FinishSync();
    FinishOnlineChecks();
}

void TServerHost::Create() {
    DataModuleDBCreate();
    SaveLog("Server application start");
    SaveLog("Inicialize trayicon");
    TimerIteratorCount = 0;
    const TTrustStore trust = InspectTrustedAuthorities();
    if (!trust.Complete()) {
        FTrustStoreProblem =
            "Trusted EET authorities " + trust.Problem() + ": sales are not registered with EET";
        ReportToOperator(FTrustStoreProblem);
        SaveErrorLog(FTrustStoreProblem);
    }
    FTransport->Open();
    FStatusServer->Start();
    // An interval of 0 leaves the watchdog timer unconnected and stopped.
    if (const int interval = WatchdogPingInterval()) {
        connect(&TimerWatchdog, &QTimer::timeout, this, [] { NotifyWatchdog(); });
        TimerWatchdog.start(interval);
    }
    TimerStart.start();
    TimerSync.start();
}

void TServerHost::TimerStartTimer() {
    TimerStart.stop();
    CopyAndSaveLogs();
    // The ping waits on the network: it runs as a job, and the sequence goes on here when it has
    // answered (the end of the host waits for the job).
    StartJob({OnlineCheckKind, ""}, [this] {
        CheckOnline();
        // A QTimer may be started only from its own thread, so the job queues the rest back to
        // this object's thread instead of calling it directly.
        QMetaObject::invokeMethod(this, [this] { OpenAfterPing(); }, Qt::QueuedConnection);
    });
}

void TServerHost::OpenAfterPing() {
    TimerUpdates.start();
    ButtonStartClick();
    NotifyReady();
}

// An open port answers true without a signal. A failed opening still emits StateChanged, and after
// a successful one the address is set before the signal, so a receiver can read it.
bool TServerHost::ButtonStartClick() {
    if (FTransport->IsStarted()) return true;
    bool opened = FTransport->Start();
    if (opened) {
        FServerIP = GetIPAddress();
        // Starting a running timer begins its interval again, so the next upload comes a full
        // interval after each opening.
        TimerMinute.start(UploadInterval);
    }
    emit StateChanged();
    return opened;
}

void TServerHost::ButtonDisconnectClick() {
    if (!FTransport->IsStarted()) return;
    FTransport->Stop();
    emit StateChanged();
}

namespace {

using TTerminals = std::vector<std::pair<std::string, std::unique_ptr<TClient>>>;

// The restaurants the cloud traffic serves: each with the last terminal that spoke for it, when that
// terminal is stored in the restaurant's own file (the cloud confirmed that it belongs there).
TTerminals StoredTerminals() {
    TTerminals terminals = ServerAPI().LastClients();
    std::erase_if(terminals, [](const auto& aEntry) {
        const TClient& client = *aEntry.second;
        if (!client.Exists) return true;
        // The scope has to stand before GetData, which looks the terminal up in this restaurant's
        // file.
        TRestaurantScope scope(aEntry.first);
        TClient stored;
        stored.GetData(client.ApiLogin, client.ApiAppKey, client.DeviceID);
        return !stored.Exists;
    });
    return terminals;
}

// One full run for every restaurant with a stored terminal, unless a run is going.
void SynchronizeAll() {
    if (!IsOnline()) {
        GetFormServerLog().ShowLog("Cannot synchronize data in offline mode", LOG_LEVEL_MEDIUM);
        return;
    }
    std::vector<TSyncTarget> targets;
    for (const auto& [hash, client] : StoredTerminals())
        targets.push_back(
            {hash, client->ApiLogin, client->ApiAppKey, client->DeviceID, client->ApplicationType, client->AppVer});
    if (!targets.empty() && CanRunSync()) RunSync(std::move(targets));
}

}  // namespace

void TServerHost::TimerSyncTimer() {
    // The timer rests during the tick and starts again after the catch block, so a slow tick is
    // not followed at once by another and a std::exception does not end the ticking.
    TimerSync.stop();
    TServerAPI& api = ServerAPI();
    try {
        TTerminals terminals = api.LastClients();
        const bool known =
            std::any_of(terminals.begin(), terminals.end(), [](const auto& aEntry) { return aEntry.second->Exists; });
        if (known && api.IsToLongInactivity() && IsTimeToSynchronize()) {
            SynchronizeAll();
            api.ClearInactivity();
        }
        // TTerminals holds unique pointers and cannot be copied. The shared pointer makes the
        // lambda copyable and keeps the terminals alive until the job is done; the local list is
        // empty from here on.
        auto resend = std::make_shared<TTerminals>(std::move(terminals));
        StartJob(
            {KitchenResendKind, ""},
            [resend] {
                for (const auto& [hash, client] : *resend) {
                    TRestaurantScope scope(hash);
                    TTerminalCloud(*client).SendKitchenProduction();
                }
            },
            TJobStart::UnlessRunning);
    } catch (const std::exception& e) {
        LogException("", e);
    }
    TimerSync.start();
    // While offline this holds in seconds 0, 15, 30 and 45 of each minute: a tick at 12:00:30
    // starts a check, one at 12:00:31 does not.
    if (!IsOnline() && DecodeDateTime(Now()).Second % 15 == 0) StartOnlineCheck();
    emit SyncTick(IsDateTimeSet(SyncRecord().LastSynchronize));
}

void TServerHost::TimerMinuteTimer() {
    // Stands before the online test, so the copies are made offline too.
    BackupDaily();
    try {
        if (!IsOnline()) return;
        // The credentials as they were when the tick began; a terminal may speak meanwhile.
        TTerminals terminals = StoredTerminals();
        std::erase_if(terminals, [](const auto& aEntry) { return !aEntry.second->IsValid(); });
        if (terminals.empty()) return;
        // Only ticks that are online and have a valid terminal count. With the default of 8, ticks
        // 1 to 7 leave the open desks out and the eighth sends them, about every 14 minutes (8
        // times 105 s).
        ++TimerIteratorCount;
        const bool openDesks = TimerIteratorCount >= GetLocalSeting("SendOpenedTablesToApiInterval", 8);
        for (const auto& [hash, client] : terminals) {
            TRestaurantScope scope(hash);
            TTerminalCloud cloud(*client);
            cloud.SendWarehouses();
            cloud.SendOrders();
            cloud.SendClosures();
            cloud.SendTimeline();
            if (openDesks && GetLocalSeting("SendOpenedTablesToApi", true)) cloud.SendOpenedTables();
        }
        // Reset only after every restaurant was served: an exception in the loop skips this, and
        // the next counted tick tries the open desks again.
        if (openDesks) TimerIteratorCount = 0;
    } catch (const std::exception& e) {
        LogException("", e);
    }
}

void TServerHost::SynchronizeClick() {
    TTerminals terminals = ServerAPI().LastClients();
    // With no known terminal the click ends here, before SynchronizeAll could log its offline
    // message.
    if (std::any_of(terminals.begin(), terminals.end(), [](const auto& aEntry) { return aEntry.second->Exists; }))
        SynchronizeAll();
}
