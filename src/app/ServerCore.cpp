/*
 * Runs a TServerHost on a service thread and reports its state as signals. Work reaches the host
 * through calls queued on FContext, an object that lives on that thread; results come back as
 * copied values through Post, which queues them on this object's own thread. Until Create has made
 * FContext, and again after Shutdown, Start, Stop and Queue do nothing.
 */
#include "app/ServerCore.h"

#include "api/ServerApi.h"
#include "app/ServerHost.h"
#include "base/OnlineState.h"
#include "cloud/SyncClasses.h"
#include "store/ConnectionPool.h"
#include "store/DataFolder.h"

TServerCore::TServerCore(const TTransportConfig& aConfig, QObject* aParent)
    : QObject(aParent), FConfig(aConfig) {
    FThread.setObjectName("service");
}

TServerCore::~TServerCore() {
    Shutdown();
}

void TServerCore::Post(std::function<void()> aWork) {
    QMetaObject::invokeMethod(this, std::move(aWork), Qt::QueuedConnection);
}

void TServerCore::Create() {
    if (FContext) return;
    FThread.start();
    // Made without a parent, because Qt refuses to move an object that has one to another thread.
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    QMetaObject::invokeMethod(FContext, [this] {
        // Made on the service thread, so that its sockets and timers belong to it.
        auto* host = new TServerHost(FConfig);
        FHost = host;
        connect(host, &TServerHost::StateChanged, FContext, [this, host] {
            // Read here on the service thread and captured by value, so the posted lambda does not
            // touch the host.
            bool started = host->IsStarted();
            QString ip = started ? QString::fromStdString(host->ServerIP()) : QString();
            Post([this, started, ip] { emit StateChanged(started, ip); });
        });
        connect(host, &TServerHost::StatusTick, FContext, [this] {
            TServerStatus status;
            status.Online = IsOnline();
            status.LastOnline = IsOnlineLastTime();
            status.LastSynchronize = SyncRecord().LastSynchronize;
            status.DatabaseConnected = OpenConnectionCount() > 0;
            Post([this, status] { emit StatusUpdated(status); });
        });
        connect(host, &TServerHost::SyncTick, FContext, [this] {
            TServerAPI& api = ServerAPI();
            TSyncStatus status;
            status.LastSynchronize = SyncRecord().LastSynchronize;
            status.HowLongLastSynchronize = SyncRecord().HowLongLastSynchronize();
            status.LastActivity = api.LastActivity;
            status.HowLongInactivity = api.HowLongInactivity();
            Post([this, status] { emit SyncStatusUpdated(status); });
        });
        // Called after the connections are made, so that signals it raises are relayed.
        host->Create();
        QString folder = QString::fromStdString(GetDataFolder());
        Post([this, folder] { emit Created(folder); });
    });
}

void TServerCore::Start() {
    Queue([](TServerHost& aHost) { aHost.ButtonStartClick(); });
}

void TServerCore::Stop() {
    Queue([](TServerHost& aHost) { aHost.ButtonDisconnectClick(); });
}

void TServerCore::Queue(std::function<void(TServerHost&)> aWork) {
    if (!FContext || !aWork) return;
    QMetaObject::invokeMethod(FContext, [this, work = std::move(aWork)] {
        // FHost is read when the work runs, not when it is queued: Shutdown may have cleared it
        // meanwhile.
        if (TServerHost* host = FHost) work(*host);
    });
}

// Blocks until aWork has run, which is why it can be captured by reference. Calling it on the
// service thread would deadlock.
void TServerCore::RunOnServiceThread(const std::function<void(TServerHost&)>& aWork) {
    if (!FContext) return;
    QMetaObject::invokeMethod(
        FContext,
        [this, &aWork] {
            if (TServerHost* host = FHost) aWork(*host);
        },
        Qt::BlockingQueuedConnection);
}

void TServerCore::Shutdown() {
    if (!FContext) return;
    QMetaObject::invokeMethod(
        FContext,
        [this] {
            // Cleared before the host is disconnected and deleted, so other work finds null. The
            // deletion happens on the thread that owns the host's sockets and timers.
            if (TServerHost* host = FHost.exchange(nullptr)) {
                host->ButtonDisconnectClick();
                delete host;
            }
        },
        Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    // The service thread has ended: nothing runs on its context any more.
    delete FContext;
    FContext = nullptr;
}
