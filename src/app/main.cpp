// quelmar-server [--headless]
#include "app/SingleInstance.h"
#include "host/OnlineState.h"
#include "host/ServerLog.h"
#include "host/ServerHost.h"
#include "hostlib/HostLib.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(SignalPipe[1], &c, 1);
}

// SIGINT and SIGTERM end the event loop cleanly.
void InstallQuitSignals(QCoreApplication& aApp) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &aApp);
    QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [&aApp] { aApp.quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);

    auto instance = AcquireSingleInstance();
    if (!instance) return 0;

    InstallQuitSignals(app);

    // Headless the console plays the log window.
    TServerLog& log = GetFormServerLog();
    log.SetVisible(true);
    QTimer logTimer;
    QObject::connect(&logTimer, &QTimer::timeout, [&log] { log.TimerShowLogsTick(); });
    logTimer.start(20);

    // The terminals' channels; the start-up sequence opens the request port 100 ms later.
    LoadOnlineState();
    TServerHost host(TTransportConfig::FromSettings());
    host.Create();

    int rc = app.exec();
    host.ButtonDisconnectClick();
    while (log.TimerShowLogsTick()) {
    }
    SaveLog("Application close!");
    SaveLog("");
    return rc;
}
