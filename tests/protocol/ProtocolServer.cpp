/*
 * Runs the server's transport on a thread of its own and talks to it through a plain blocking
 * socket. The transport is created, started and deleted on that thread, while the calling thread
 * waits for each of these steps. Once the constructor returns, the port the terminal must connect
 * to is therefore known. A terminal sends its request whole, then collects bytes until its stream
 * yields one complete answer.
 */
#include "ProtocolServer.h"

#include "host/ServerTransport.h"
#include "platform/CodePage.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    // QCoreApplication keeps references to argc and argv, so they have to live as long as it does.
    static int argc = 1;
    static char name[] = "test_protocol";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace

TProtocolServer::TProtocolServer() {
    EnsureApplication();
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
    QMetaObject::invokeMethod(
        FContext,
        [this] {
            TTransportConfig config;
            config.ListenAddress = QHostAddress(QHostAddress::LocalHost);
            // Port 0 lets the system pick a free port, so the real number can be read only after
            // Open().
            config.Port = 0;
            config.WebSocketPort = 0;
            config.BroadcastPort = 0;
            FTransport = new TServerTransport(config);
            FTransport->Open();
            FTransport->Start();
            TcpPort = FTransport->TcpPort();
        },
        Qt::BlockingQueuedConnection);
}

TProtocolServer::~TProtocolServer() {
    QMetaObject::invokeMethod(
        FContext, [this] { delete FTransport; }, Qt::BlockingQueuedConnection);
    // The transport is deleted first, because the blocking call above needs the thread's event
    // loop still running. FContext goes last, when the thread has ended.
    FThread.quit();
    FThread.wait();
    delete FContext;
}

TTcpTerminal::TTcpTerminal(uint16_t aPort) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(aPort);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (FFd < 0 || ::connect(FFd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
        throw std::runtime_error(std::string("cannot connect: ") + std::strerror(errno));
}

TTcpTerminal::~TTcpTerminal() {
    if (FFd >= 0) ::close(FFd);
}

std::string TTcpTerminal::Request(const std::string& aRequest) {
    const std::string& bytes = aRequest;
    for (size_t done = 0; done < bytes.size();) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(FFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        done += static_cast<size_t>(n);
    }
    // One limit of ten seconds for the whole answer; pieces that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (auto piece = FStream.Next()) return AnsiToUtf8(*piece);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        pollfd p{FFd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error("no answer to " + aRequest);
        char buf[65536];
        ssize_t n = ::recv(FFd, buf, sizeof buf, 0);
        if (n <= 0) throw std::runtime_error("connection closed by the server");
        FStream.Append(buf, static_cast<size_t>(n));
    }
}
