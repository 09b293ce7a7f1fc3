// The server binary as a user starts it: headless, ports from Quelmar.ini.
#include "support/Terminals.h"

#include "base/ServerApiResponse.h"
#include "support/CloudSimProcess.h"
#include "support/CloudStandIn.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Settings on free loopback ports against the cloud stand-in; answers the request port.
uint16_t WriteOnlineSettings(const TTempFolder& aFolder, const TCloudStandIn& aCloud) {
    // The server learns its ports from the settings file alone, so all three are chosen before it
    // starts. Callers that need only the request port get that one back.
    const uint16_t port = FreeLoopbackPort(), webSocketPort = FreeLoopbackPort(), broadcastPort = FreeLoopbackPort();
    WriteFileText(aFolder.File("Quelmar.ini"),
                  "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(port) + "\nWebSocketPort=" +
                      std::to_string(webSocketPort) + "\nBroadcastPort=" + std::to_string(broadcastPort) +
                      "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + aCloud.BaseUrl() + "\nAppDir=" +
                      aFolder.File("data") + "\n");
    return port;
}

// The settings name no cloud address and hold no earlier online time, so the server has no way of
// having been online.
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
    // The process may still be starting, so the connection is tried until the port listens. The
    // terminals use different loopback addresses, which lets the log lines below tell them apart.
    auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", port);
    tcp->Send(request);
    EXPECT_EQ(tcp->ReadObject(), refusal);
    auto ws = ConnectWhenListening<TWebSocketTerminal>("127.0.0.3", webSocketPort);
    ws->SendText(request);
    EXPECT_EQ(ws->ReceiveText(), refusal);
    // Nothing is sent here: the connection itself proves that the broadcast port is open.
    auto bar = ConnectWhenListening<TTcpTerminal>("127.0.0.4", broadcastPort);

    // The output file is read only after the process has ended, when it is complete.
    EXPECT_EQ(server.Terminate(), 0);
    EXPECT_TRUE(tcp->WaitClosed());
    std::string out = ReadFileText(folder.File("stdout.txt"));
    EXPECT_NE(out.find("!!!!!! Jste příliš dlouho v offline režimu !!!!!!"), std::string::npos) << out;
    EXPECT_NE(out.find("Odpověď klientovi 127.0.0.3: " + refusal), std::string::npos) << out;
}

TEST(HeadlessServer, ComesOnlineAtStartAndServesTerminals) {
    TTempFolder folder;
    TCloudStandIn cloud;
    const uint16_t port = WriteOnlineSettings(folder, cloud);
    TServerProcess server(folder);
    ASSERT_TRUE(server.Started()) << ServerBinary();

    // The start-up sequence pings the cloud before it opens the request port.
    auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", port);
    // The request port opens after the ping, so once the terminal is connected the ping must
    // already be recorded as the first request.
    auto requests = cloud.Requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/v1/ping");
    // An unknown method is enough: error 1001 comes from the dispatcher, while a server held by
    // the offline gate would have answered 1011.
    tcp->Send(R"({"method":"Nope","hash":"h","request_uuid":"1"})");
    EXPECT_EQ(tcp->ReadObject(), R"({"error_code":"1001","error_message":"Unknown method","request_uuid":"1"})");

    EXPECT_EQ(server.Terminate(), 0);
    std::string out = ReadFileText(folder.File("stdout.txt"));
    EXPECT_NE(out.find("Server je online, volani bylo ok"), std::string::npos) << out;
    // The settings were written without this key, so the server must have saved it itself.
    EXPECT_NE(ReadFileText(folder.File("Quelmar.ini")).find("LastOnline"), std::string::npos);
}

// A clean stop checks the write-ahead log back into the database file: a copy of the file alone,
// as a copy by hand takes it, holds every round.
TEST(HeadlessServer, ACleanStopLeavesEveryRoundInTheDatabaseFileAlone) {
    TTempFolder folder;
    TCloudSimProcess cloud;
    const uint16_t port = FreeLoopbackPort();
    WriteFileText(folder.File("Quelmar.ini"),
                  "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(port) +
                      "\nWebSocketPort=" + std::to_string(FreeLoopbackPort()) +
                      "\nBroadcastPort=" + std::to_string(FreeLoopbackPort()) +
                      "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + cloud.BaseUrl() + "\nAppDir=" +
                      folder.File("data") + "\n");
    TServerProcess server(folder);
    ASSERT_TRUE(server.Started()) << ServerBinary();
    auto tcp = ConnectWhenListening<TTcpTerminal>("127.0.0.2", port);
    // The login data and the restaurant hash that go into every request of this test. It is a bare
    // list of members, so each request supplies the opening and closing braces.
    const std::string terminal = R"("api_login":"demo","api_app_key":"demo-app-key","device_id":"BAR-01",)"
                                 R"("application_type":"BAR","app_ver":"1.0","hash":"quelmar-demo")";
    const std::string registered = tcp->Request(R"({"method":"RegisterClient",)" + terminal + "}");
    ASSERT_NE(registered.find(R"("status":true)"), std::string::npos) << registered;
    const std::string created = tcp->Request(R"({"method":"CreateDesk","name":"Stůl 9",)" + terminal + "}");
    ASSERT_NE(created.find(R"("status":true)"), std::string::npos) << created;
    // The desk's id comes back as a JSON string and is put unchanged into the requests and the SQL
    // below.
    const std::string desk = TJson::parse(created)["desk"]["id"];
    // Each round closes the same desk with one item named after the round. The last name, "Kolo
    // 5", thus tells whether the latest write reached the file.
    for (int round = 1; round <= 5; ++round) {
        const std::string answer = tcp->Request(
            R"({"method":"CloseDesk","id":")" + desk + R"(","user_id":"1","print":false,"discounts":[],"items":[)" +
            R"({"id":"0","product_id":")" + std::to_string(round) + R"(","name":"Kolo )" + std::to_string(round) +
            R"(","price":"10","vat":"21","vat_type":"FULL","count":"1","closed_count":"0"}],)" + terminal + "}");
        ASSERT_NE(answer.find(R"("status":true)"), std::string::npos) << answer;
    }
    // The files are looked at only after the process has ended normally; with the server still
    // running the log could hold rounds that the database file lacks.
    ASSERT_EQ(server.Terminate(), 0);

    const std::string file = folder.File("data/quelmar-demo.db");
    std::error_code ec;
    // The log may be gone or left behind empty; both mean that nothing waits in it. The size is
    // asked for only when the file exists.
    EXPECT_TRUE(!std::filesystem::exists(file + "-wal", ec) || std::filesystem::file_size(file + "-wal", ec) == 0);
    // Only the database file is copied. A row that was still in the log would be missing from the
    // copy, and the two queries would show it.
    std::filesystem::copy_file(file, folder.File("copy.db"));
    SQLite::Database copy(folder.File("copy.db"), SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM desks WHERE name = 'Stůl 9'").getInt(), 1);
    EXPECT_EQ(copy.execAndGet("SELECT name FROM orders_items WHERE id_desk = " + desk).getString(), "Kolo 5");
}

}  // namespace
