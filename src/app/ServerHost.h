// The server's life on the service thread: the start-up sequence, Start and Stop of the request
// port, and the timers of the main window (start-up, status, synchronisation, uploads). The main
// window observes it; headless it runs alone.
#pragma once

#include "net/ServerTransport.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class TStatusServer;

// The kinds of the host's own jobs in the runner's lists; both serve every restaurant in turn.
constexpr const char* UploadTickKind = "upload tick";
constexpr const char* KitchenResendKind = "kitchen ticket resend";

class TServerHost : public QObject {
    Q_OBJECT
public:
    static constexpr int StartDelay = 100;        // ms after creation
    static constexpr int UploadInterval = 105000;  // ms

    explicit TServerHost(const TTransportConfig& aConfig, QObject* aParent = nullptr);
    ~TServerHost() override;

    // Creation: the start-up log lines (with a missing trust store of EET), the WebSocket and
    // broadcast ports, the status endpoint, the start-up timer.
    void Create();
    // The start-up sequence (run once by the start-up timer): archive old logs, ping the cloud (in
    // a job), then enable the status timer, open the request port and tell systemd the server is
    // ready.
    void TimerStartTimer();

    // Opens the request port when it is closed; answers whether it is open afterwards.
    bool ButtonStartClick();
    // Closes the request port when it is open; the upload timer keeps running.
    void ButtonDisconnectClick();

    // The one-second synchronisation tick: starts a due full run, the kitchen-ticket resend, and
    // the online check every 15 seconds while offline, each a background job. The run and the
    // uploads serve every restaurant whose last terminal is stored in its file, each in its scope
    // with that terminal's credentials.
    void TimerSyncTimer();
    // The upload tick, run on the calling thread: the daily database copies, the pending uploads of
    // every restaurant and, every N-th tick, their open desks. Every 105 s once started, the upload
    // timer runs it as a background job (one at a time).
    void TimerMinuteTimer();
    // The button "Synchronize": a full run for every restaurant with its last terminal's credentials.
    void SynchronizeClick();

    bool IsStarted() const { return FTransport->IsStarted(); }
    // The address shown after Start; empty before.
    const std::string& ServerIP() const { return FServerIP; }
    int Port() const { return FConfig.Port; }
    TServerTransport& Transport() { return *FTransport; }
    TStatusServer& StatusServer() { return *FStatusServer; }
    // What is wrong with the trusted EET authorities, as reported at creation; empty when nothing.
    const std::string& TrustStoreProblem() const { return FTrustStoreProblem; }

    QTimer TimerStart;
    QTimer TimerUpdates;
    QTimer TimerSync;
    QTimer TimerMinute;
    // Pings systemd's watchdog from the service thread (only when systemd watches).
    QTimer TimerWatchdog;
    int TimerIteratorCount = 0;

signals:
    // The request port opened or closed (the window refreshes its buttons); after an opening the
    // address is known.
    void StateChanged();
    // Each status tick: the window refreshes its online labels.
    void StatusTick();
    // Each synchronisation tick: the log window refreshes its labels; aSynchronized tells whether
    // a full run has completed (the "Synchronize" button is enabled then).
    void SyncTick(bool aSynchronized);

private:
    // The rest of the start-up sequence, once the cloud has been pinged.
    void OpenAfterPing();

    TTransportConfig FConfig;
    std::unique_ptr<TServerTransport> FTransport;
    std::unique_ptr<TStatusServer> FStatusServer;
    std::string FTrustStoreProblem;
    std::string FServerIP;
};
