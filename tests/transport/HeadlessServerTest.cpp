// The server binary as a user starts it: headless, ports from Quelmar.ini.
#include "support/Terminals.h"

#include "support/CloudStandIn.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
