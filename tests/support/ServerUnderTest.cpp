#include "support/ServerUnderTest.h"


#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

QCoreApplication* Application = nullptr;

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "quelmar-test";
    static char* argv[] = {name, nullptr};
    Application = new QCoreApplication(argc, argv);
}

}  // namespace

TServerUnderTest::TServerUnderTest(TCommandExecutor aExecutor) {
    EnsureApplication();
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
    QMetaObject::invokeMethod(
        FContext,
        [this, &aExecutor] {
            TTransportConfig config;
            config.ListenAddress = QHostAddress(QHostAddress::LocalHost);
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

TServerUnderTest::~TServerUnderTest() {
    QMetaObject::invokeMethod(
        FContext, [this] { delete FTransport; }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
    delete FContext;
}

void TServerUnderTest::Run(const std::function<void(TServerTransport&)>& aWork) {
    QMetaObject::invokeMethod(
        FContext, [this, &aWork] { aWork(*FTransport); }, Qt::BlockingQueuedConnection);
}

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
