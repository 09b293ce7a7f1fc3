// The server binary as a user starts it: headless, ports from Quelmar.ini.
#include "support/Terminals.h"

#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string ServerBinary() {
    const char* dir = std::getenv("QUELMAR_BIN_DIR");
    return std::string(dir ? dir : QUELMAR_BINARY_DIR "/bin") + "/quelmar-server";
}

// Starts the server in aFolder with QUELMAR_INI set; its standard output goes to "stdout.txt" there.
class TServerProcess {
public:
    explicit TServerProcess(const TTempFolder& aFolder) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("QUELMAR_INI=", 0) != 0) env.emplace_back(*e);
        env.push_back("QUELMAR_INI=" + aFolder.File("Quelmar.ini"));
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string binary = ServerBinary();
        std::string flag = "--headless";
        char* argv[] = {binary.data(), flag.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, aFolder.Path().c_str());
        posix_spawn_file_actions_addopen(&actions, 1, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&FPid, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) FPid = -1;
    }
    ~TServerProcess() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    bool Started() const { return FPid > 0; }

    // Asks the server to end and answers its exit status, or -1 when it did not end in time.
    int Terminate() {
        ::kill(FPid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t FPid = -1;
};

template <class TTerminal>
std::unique_ptr<TTerminal> ConnectWhenListening(const std::string& aSource, uint16_t aPort) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            return std::make_unique<TTerminal>(aSource, aPort);
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() > deadline) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

TEST(HeadlessServer, ListensOnThePortsOfItsSettingsAndRefusesWhileNeverOnline) {
    TTempFolder folder;
    const uint16_t port = FreeLoopbackPort(), webSocketPort = FreeLoopbackPort(), broadcastPort = FreeLoopbackPort();
    WriteFileText(folder.File("Quelmar.ini"), "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(port) +
                                                  "\nWebSocketPort=" + std::to_string(webSocketPort) +
                                                  "\nBroadcastPort=" + std::to_string(broadcastPort) + "\n");
    TServerProcess server(folder);
    ASSERT_TRUE(server.Started()) << ServerBinary();

    // Never online since installation: the offline gate refuses every request.
    const std::string refusal = R"({"status":false,"error_code":1011,"error_message":"Too long in offline mode"})";
    const std::string request = R"({"method":"RegisterClient","hash":"h","request_uuid":"1"})";
    auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", port);
    tcp->Send(request);
    EXPECT_EQ(tcp->ReadObject(), refusal);
    auto ws = ConnectWhenListening<TWebSocketTerminal>("127.0.0.3", webSocketPort);
    ws->SendText(request);
    EXPECT_EQ(ws->ReceiveText(), refusal);
    auto bar = ConnectWhenListening<TTcpTerminal>("127.0.0.4", broadcastPort);

    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_TRUE(tcp->WaitClosed());
    std::string out = ReadFileText(folder.File("stdout.txt"));
    EXPECT_NE(out.find("!!!!!! Jste příliš dlouho v offline režimu !!!!!!"), std::string::npos) << out;
    EXPECT_NE(out.find("Odpověď klientovi 127.0.0.3: " + refusal), std::string::npos) << out;
}

TEST(HeadlessServer, ComesOnlineAtStartAndServesTerminals) {
    TTempFolder folder;
    TCloudStandIn cloud;
    const uint16_t port = FreeLoopbackPort(), webSocketPort = FreeLoopbackPort(), broadcastPort = FreeLoopbackPort();
    WriteFileText(folder.File("Quelmar.ini"),
                  "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(port) + "\nWebSocketPort=" +
                      std::to_string(webSocketPort) + "\nBroadcastPort=" + std::to_string(broadcastPort) +
                      "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + cloud.BaseUrl() + "\nAppDir=" + folder.File("data") +
                      "\n");
    TServerProcess server(folder);
    ASSERT_TRUE(server.Started()) << ServerBinary();

    // The start-up sequence pings the cloud before it opens the request port.
    auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", port);
    auto requests = cloud.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/v1/ping");
    tcp->Send(R"({"method":"Nope","hash":"h","request_uuid":"1"})");
    EXPECT_EQ(tcp->ReadObject(), R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"1"})");

    EXPECT_EQ(server.Terminate(), 0);
    std::string out = ReadFileText(folder.File("stdout.txt"));
    EXPECT_NE(out.find("Server je online, volani bylo ok"), std::string::npos) << out;
    EXPECT_NE(ReadFileText(folder.File("Quelmar.ini")).find("LastOnline"), std::string::npos);
}

}  // namespace
