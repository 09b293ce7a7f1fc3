/*
 * Runs a TServerTransport on a thread of its own and lets the test thread reach it only through
 * blocking calls. FContext lives on that thread and serves as the target of these calls, so the
 * transport is created, used and deleted where its events are handled. The Qt application is made
 * on first need and shared by the later servers of the program.
 */
#include "support/ServerUnderTest.h"


#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// The server renders kitchen tickets, which needs the Qt GUI application (offscreen in tests), as
// the server itself runs; it ends with the test program.
class TApplicationEnvironment : public ::testing::Environment {
  public:
    void Ensure() {
        if (QCoreApplication::instance()) return;
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApplication.reset(); }

  private:
    // QGuiApplication keeps references to argc and argv, so they are members that outlive it.
    int FArgc = 1;
    char FName[16] = "quelmar-test";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
};

// Registered during static initialization, before the tests run; Google Test then owns the object
// and calls its TearDown after the last test.
TApplicationEnvironment* const Application = [] {
    auto* environment = new TApplicationEnvironment;
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}();

void EnsureApplication() {
    Application->Ensure();
}

}  // namespace

TServerUnderTest::TServerUnderTest(TCommandExecutor aExecutor) {
    EnsureApplication();
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
    // The call blocks until the lambda is done, so capturing aExecutor by reference is valid and
    // the ports are filled in when the constructor returns.
    QMetaObject::invokeMethod(
        FContext,
        [this, &aExecutor] {
            TTransportConfig config;
            config.ListenAddress = QHostAddress(QHostAddress::LocalHost);
            // Port 0 lets the system choose a free port; the real numbers are read back after
            // Open.
            config.Port = 0;
            config.WebSocketPort = 0;
            config.BroadcastPort = 0;
            FTransport = new TServerTransport(config);
            if (aExecutor) FTransport->SetCommandExecutor(aExecutor);
            FTransport->Open();
            FTransport->Start();
            TcpPort = FTransport->TcpPort();
            WebSocketPort = FTransport->WebSocketPort();
            BroadcastPort = FTransport->BroadcastPort();
        },
        Qt::BlockingQueuedConnection);
}

// The transport goes first, while its event loop still runs; FContext can be deleted from here
// only because the thread has finished.
TServerUnderTest::~TServerUnderTest() {
    QMetaObject::invokeMethod(
        FContext, [this] { delete FTransport; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    delete FContext;
}

// Must not be called from the service thread itself, which would wait for itself forever.
void TServerUnderTest::Run(const std::function<void(TServerTransport&)>& aWork) {
    QMetaObject::invokeMethod(
        FContext, [this, &aWork] { aWork(*FTransport); }, Qt::BlockingQueuedConnection);
}

// Polls for exactly aCount connections: with 2 expected and 3 present it keeps waiting.
bool TServerUnderTest::WaitConnections(size_t aCount) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        size_t count = 0;
        Run([&count](TServerTransport& t) { count = t.ConnectionCount(); });
        if (count == aCount) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
