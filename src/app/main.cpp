// quelmar-server [--headless]
#include "app/SingleInstance.h"
#include "host/OnlineState.h"
#include "host/ServerHost.h"
#include "host/ServerLog.h"
#include "hostlib/HostLib.h"
#include "printing/PrintJobs.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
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
    // exit, not quit: the main window refuses a close, which would cancel a quit.
    QObject::connect(notifier, &QSocketNotifier::activated, &aApp, [] { QCoreApplication::exit(0); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool HasArgument(int argc, char** argv, const char* aName) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], aName) == 0) return true;
    return false;
}

bool HasValue(const char* aName) {
    const char* value = std::getenv(aName);
    return value && *value;
}

// The windows need a display (or a platform chosen explicitly) and no --headless.
bool WithWindows(int argc, char** argv) {
    if (HasArgument(argc, argv, "--headless")) return false;
    return HasValue("DISPLAY") || HasValue("WAYLAND_DISPLAY") || HasValue("QT_QPA_PLATFORM");
}

int RunHeadless(QCoreApplication& app) {
    // Headless the console plays the log window.
    TServerLog& log = GetFormServerLog();
    log.SetVisible(true);
    QTimer logTimer;
    // The console takes every waiting line at each tick: lines left waiting would keep whole
    // request texts in memory while terminals send faster than one line per tick.
    QObject::connect(&logTimer, &QTimer::timeout, [&log] {
        bool shown = false;
        while (log.TimerShowLogsTick()) shown = true;
        if (shown) std::cout.flush();
    });
    logTimer.start(20);

    // The terminals' channels; the start-up sequence opens the request port 100 ms later.
    TServerHost host(TTransportConfig::FromSettings());
    host.Create();

    int rc = app.exec();
    host.ButtonDisconnectClick();
    // Tickets being printed or sent are finished before the server ends.
    WaitForPrintJobs();
    while (log.TimerShowLogsTick()) {
    }
    std::cout.flush();
    SaveLog("Application close!");
    SaveLog("");
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const bool windows = WithWindows(argc, argv);
    // Headless the tickets are still drawn and printed: the GUI application runs without a display.
    if (!windows) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app =
        windows ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);

    auto instance = AcquireSingleInstance();
    if (!instance) return 0;

    InstallQuitSignals(*app);
    LoadOnlineState();
    int rc = windows ? RunWindows(static_cast<QApplication&>(*app), TTransportConfig::FromSettings())
                     : RunHeadless(*app);
    WaitForPrintJobs();
    return rc;
}
