/*
 * Drives the server by timers. Nothing runs until Create opens the transport and starts the
 * start-up and synchronisation timers; the single-shot start-up timer then enables the status
 * timer and opens the request port. A successful opening starts the upload timer. Synchronisation
 * and uploads work with the last client known to ServerAPI and log their exceptions, so a failed
 * round leaves the timers running for the next one.
 */
#include "host/ServerHost.h"

#include "cloud/SyncClasses.h"
#include "eet/TrustedAuthorities.h"
#include "host/MemoryRelease.h"
#include "host/OnlineState.h"
#include "host/OperatorReport.h"
#include "host/ServerLog.h"
#include "host/Settings.h"
#include "host/StatusServer.h"
#include "host/SystemdNotify.h"
#include "hostlib/HostLib.h"
#include "protocol/ServerApi.h"
#include "store/Backups.h"
#include "store/ClientsClasses.h"
#include "store/DBClasses.h"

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
    connect(&TimerMinute, &QTimer::timeout, this, &TServerHost::TimerMinuteTimer);
    connect(&TimerUpdates, &QTimer::timeout, this, &TServerHost::StatusTick);
    connect(&TimerUpdates, &QTimer::timeout, this,
            [] { GetMemoryRelease().Tick(TMemoryRelease::TClock::now()); });
}

TServerHost::~TServerHost() {
    FStatusServer->Stop();
    FinishSync();
    FinishOnlineChecks();
}

void TServerHost::Create() {
    DataModuleDBCreate();
    SaveLog("Server application start");
    SaveLog("Inicialize trayicon");
    TimerIteratorCount = 0;
    const TTrustStore trust = InspectTrustedAuthorities();
    // An incomplete trust store does not stop the start: the problem is kept, reported and logged,
    // and the ports still open.
    if (!trust.Complete()) {
        FTrustStoreProblem =
            "Trusted EET authorities " + trust.Problem() + ": sales are not registered with EET";
        ReportToOperator(FTrustStoreProblem);
        SaveErrorLog(FTrustStoreProblem);
    }
    FTransport->Open();
    FStatusServer->Start();
    // An interval of 0 means no watchdog pings, and the timer stays off.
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
    ServerAPI().CheckOnline();
    TimerUpdates.start();
    ButtonStartClick();
    NotifyReady();
}

// An already open port answers true without a signal. Otherwise StateChanged is emitted even when
// opening fails, while the address and the upload timer change only on success.
bool TServerHost::ButtonStartClick() {
    if (FTransport->IsStarted()) return true;
    bool opened = FTransport->Start();
    if (opened) {
        FServerIP = GetIPAddress();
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

void TServerHost::TimerSyncTimer() {
    // Stopped during the work and started again after it, so the next tick comes a full interval
    // after a long synchronisation ends.
    TimerSync.stop();
    TServerAPI& api = ServerAPI();
    try {
        TClient& client = api.LastClient();
        if (client.Exists && api.IsToLongInactivity() && IsTimeToSynchronize()) {
            client.SynchronizeData();
            api.ClearInactivity();
        }
        client.SendKitchenProduction();
    } catch (const std::exception& e) {
        LogException("", e);
    }
    TimerSync.start();
    // While offline, a tick that falls on second 0, 15, 30 or 45 starts a check.
    if (!IsOnline() && DecodeDateTime(Now()).Second % 15 == 0) StartOnlineCheck();
    emit SyncTick(IsDateTimeSet(api.LastSynchronize));
}

void TServerHost::TimerMinuteTimer() {
    // Stands before the online test, so the call is made offline too.
    BackupDaily();
    try {
        // The credentials as they were when the tick began; a terminal may speak meanwhile.
        TClient client;
        client.Assign(ServerAPI().LastClient());
        if (!IsOnline() || !client.IsValid()) return;
        ++TimerIteratorCount;
        client.SendWarehouses();
        client.SendOrders();
        client.SendClosures();
        client.SendTimeline();
        // With the default of 8, seven ticks end here and the eighth goes on: 8 x 105 s, about
        // every 14 minutes online.
        if (TimerIteratorCount < GetLocalSeting("SendOpenedTablesToApiInterval", 8)) return;
        if (GetLocalSeting("SendOpenedTablesToApi", true)) client.SendOpenedTables();
        // Reached only when the sending did not throw; after an exception the count stays at the
        // limit and the next online tick that gets this far tries again.
        TimerIteratorCount = 0;
    } catch (const std::exception& e) {
        LogException("", e);
    }
}

// Synchronises on demand, without the inactivity and time conditions of TimerSyncTimer.
void TServerHost::SynchronizeClick() {
    TClient& client = ServerAPI().LastClient();
    if (client.Exists) client.SynchronizeData();
}
