// The server core, the same in both faces: the server host with its transport and timers on its own
// service thread. Headless nothing else attaches; with windows, they command it (Start, Stop) and
// observe it through the signals below, which arrive on the thread that made the core; nothing
// here blocks that thread while the core works.
#pragma once

#include "base/DateTime.h"
#include "net/ServerTransport.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class TServerHost;

// What the status timer reads each second for the main window.
struct TServerStatus {
    bool Online = false;
    TDateTime LastOnline = 0;
    TDateTime LastSynchronize = 0;
    bool DatabaseConnected = false;
};

// What the synchronisation timer reads each second for the log window.
struct TSyncStatus {
    TDateTime LastSynchronize = 0;
    TDateTime HowLongLastSynchronize = 0;
    TDateTime LastActivity = 0;
    TDateTime HowLongInactivity = 0;
};

class TServerCore : public QObject {
    Q_OBJECT
  public:
    explicit TServerCore(const TTransportConfig& aConfig, QObject* aParent = nullptr);
    ~TServerCore() override;

    // Starts the service thread and creates the host on it; the start-up sequence follows.
    void Create();
    // Start and Stop of the request port, run on the service thread.
    void Start();
    void Stop();
    // Closes the request port, frees the host (transport, broadcast queue, WebSocket server) and
    // ends the service thread. Waits for it.
    void Shutdown();

    // The configured request port.
    int Port() const { return FConfig.Port; }
    bool IsCreated() const { return FHost != nullptr; }
    // Runs aWork on the service thread later.
    void Queue(std::function<void(TServerHost&)> aWork);
    // Runs aWork on the service thread and waits for it (not from the service thread).
    void RunOnServiceThread(const std::function<void(TServerHost&)>& aWork);

  signals:
    // The host exists; aDataFolder is the settled data folder.
    void Created(const QString& aDataFolder);
    // The request port opened or closed; aServerIP is the address shown after a Start.
    void StateChanged(bool aStarted, const QString& aServerIP);
    void StatusUpdated(const TServerStatus& aStatus);
    void SyncStatusUpdated(const TSyncStatus& aStatus);

  private:
    // Posts aWork to run on this object's thread (the windows' thread).
    void Post(std::function<void()> aWork);

    TTransportConfig FConfig;
    QThread FThread;
    QObject* FContext = nullptr;              // lives on the service thread
    std::atomic<TServerHost*> FHost{nullptr}; // created, used and freed on the service thread
};
