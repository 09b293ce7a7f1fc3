// quelmar-server [--headless | --check]
#include "app/SelfCheck.h"
#include "app/ServerCore.h"
#include "base/HostLib.h"
#include "base/JobRunner.h"
#include "base/MemoryRelease.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "main/SingleInstance.h"
#include "store/ConnectionPool.h"
#include "ui/Windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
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

// Headless the console plays the log window. It is written on a thread of its own: a product
// list answer is megabytes, and the service thread need not wait for whatever lies behind
// standard output. Every waiting line goes out at each tick: lines left waiting would keep whole
// request texts in memory while terminals send faster than one line per tick.
class TConsoleWriter {
public:
    explicit TConsoleWriter(TServerLog& aLog) : FLog(aLog), FThread([this] { Run(); }) {}
    ~TConsoleWriter() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
        Drain();
    }

private:
    void Drain() {
        bool shown = false;
        while (FLog.TimerShowLogsTick()) shown = true;
        if (shown) std::cout.flush();
    }
    void Run() {
        std::unique_lock<std::mutex> lock(FMutex);
        while (!FStop) {
            lock.unlock();
            Drain();
            lock.lock();
            FWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return FStop; });
        }
    }

    TServerLog& FLog;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

// One lifecycle for both faces: the core runs on its service thread, the face (the windows, or
// headless the console) attaches to it on this thread, then the event loop runs until a signal or
// the operator ends it. The stop: the core closes its ports and ends its thread, every background
// job is joined, the closing lines are logged; the console shows the last lines.
int RunServer(QCoreApplication& aApp, bool aWithWindows) {
    TServerCore core(TTransportConfig::FromSettings());
    std::unique_ptr<TConsoleWriter> console;
    std::unique_ptr<TWindows> windows;
    if (aWithWindows) {
        windows = std::make_unique<TWindows>(static_cast<QApplication&>(aApp), core);
    } else {
        GetFormServerLog().SetVisible(true);
        console = std::make_unique<TConsoleWriter>(GetFormServerLog());
    }
    // The terminals' channels; the start-up sequence opens the request port 100 ms later.
    core.Create();

    const int rc = aApp.exec();
    core.Shutdown();
    // Tickets being printed or sent, uploads and runs finish before the server ends.
    Jobs().Stop();
    SaveLog("Application close!");
    SaveLog("");
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (HasArgument(argc, argv, "--check")) {
        // The lock is released at once: the check serves nobody.
        const bool otherInstance = AcquireSingleInstance() == nullptr;
        return PrintSelfCheck(RunSelfCheck(otherInstance), std::cout);
    }
    KeepFreedMemoryWhileBusy();
    const bool windows = WithWindows(argc, argv);
    // Headless the tickets are still drawn and printed: the GUI application runs without a display.
    if (!windows) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app =
        windows ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);

    auto instance = AcquireSingleInstance();
    if (!instance) return 0;

    InstallQuitSignals(*app);
    LoadOnlineState();
    const int rc = RunServer(*app, windows);
    // Each restaurant file alone holds its data from here on.
    CloseAllConnections();
    return rc;
}
