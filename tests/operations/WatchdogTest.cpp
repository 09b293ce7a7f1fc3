// systemd's notify protocol as the server speaks it to the socket systemd would give it: READY=1
// once the terminal ports listen, WATCHDOG=1 from the service thread at half the watchdog time,
// and no more pings while the service thread is held (systemd would then restart the service).
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool Listening(int aPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(aPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// The datagram socket systemd listens on.
class TNotifySocket {
  public:
    explicit TNotifySocket(const std::string& aPath) : FPath(aPath) {
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        aPath.copy(a.sun_path, sizeof a.sun_path - 1);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~TNotifySocket() {
        ::close(FFd);
        ::unlink(FPath.c_str());
    }
    // The next message within aMs, or "".
    std::string Receive(int aMs) {
        timeval tv{aMs / 1000, (aMs % 1000) * 1000};
        ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buffer[512];
        const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

  private:
    std::string FPath;
    int FFd = -1;
};

} // namespace

TEST(Watchdog, ReadyOncePortsListenThenPingsUntilTheServiceThreadIsHeld) {
    TTempFolder folder("quelmar-watchdog-");
    const int port = FreeLoopbackPort();
    std::ofstream(folder.File("Quelmar.ini"))
        << "[Seting]\nPort=" << port << "\nWebSocketPort=" << FreeLoopbackPort()
        << "\nBroadcastPort=" << FreeLoopbackPort() << "\nListenAddress=127.0.0.1\nStatusPort=0\n"
        << "api_host=API_DEV_URL\nAPI_DEV_URL=http://127.0.0.1:" << FreeLoopbackPort() << "/api/v1\n"
        << "AppDir=" << folder.File("data") << "\n";
    TNotifySocket notify(folder.File("notify.sock"));
    const std::string freeze = folder.File("freeze");
    ::setenv("NOTIFY_SOCKET", folder.File("notify.sock").c_str(), 1);
    ::setenv("WATCHDOG_USEC", "1000000", 1); // pings every 0.5 s
    ::setenv("QUELMAR_TEST_FREEZE_FILE", freeze.c_str(), 1);
    TServerProcess server(folder);
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::unsetenv("QUELMAR_TEST_FREEZE_FILE");
    ASSERT_TRUE(server.Started());

    // The first message is READY=1, sent when the request port already listens.
    std::string ready;
    bool listeningAtReady = false;
    for (int i = 0; i < 60 && ready.empty(); ++i) {
        std::string message = notify.Receive(500);
        if (message.find("READY=1") != std::string::npos) {
            ready = message;
            listeningAtReady = Listening(port);
        } else {
            EXPECT_TRUE(message.empty() || message.find("WATCHDOG=1") != std::string::npos) << message;
        }
    }
    ASSERT_FALSE(ready.empty()) << server.Output();
    EXPECT_TRUE(listeningAtReady);

    // Pings while the service thread runs.
    int pings = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until)
        if (notify.Receive(1000).find("WATCHDOG=1") != std::string::npos) ++pings;
    EXPECT_GE(pings, 3);

    // The service thread held: no pings, and the terminals are not served either.
    std::ofstream(freeze) << "hold";
    while (!notify.Receive(1200).empty()) {
    } // a ping already on its way
    EXPECT_EQ(notify.Receive(2500), "");

    // Released, it pings again.
    ::unlink(freeze.c_str());
    EXPECT_NE(notify.Receive(3000).find("WATCHDOG=1"), std::string::npos);
    EXPECT_EQ(server.Terminate(), 0);
}
