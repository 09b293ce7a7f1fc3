// A fixture for the restaurant methods as the terminals see them: the cloud stand-in
// (quelmar-cloud-sim, one per test suite), a temporary folder as current folder, settings and data
// folder, the server's transport with the real dispatcher on 127.0.0.1 and free ports, and the demo
// terminal "BAR-01" registered online ("RegisterClient") in the restaurant "quelmar-demo".
//
//   class DeskItemsTest : public TRestaurantTest {};
//   TEST_F(DeskItemsTest, Something) {
//       int desk = SaveDesk("Stůl 1");
//       SaveItem({{"desk_id", desk}, {"product_id", 5}, {"name", "Pivo"}, {"price", "45"}, {"count", "2"}});
//       TWebSocketTerminal listener = Listener();           // from 127.0.0.3, sees the broadcasts
//       std::string answer = Send("ListProductsInDesk", {{"desk_id", std::to_string(desk)}});
//       std::string broadcast = listener.ReceiveText();
//   }
//
// Requests carry the demo credentials, "hash", the given members and "request_uuid" in that order.
// Send goes over TCP from 127.0.0.2; SendWebSocket over a WebSocket terminal of the test's choice.
#pragma once

#include "protocol/ServerApiResponse.h"
#include "support/CloudSimProcess.h"
#include "support/ServerUnderTest.h"
#include "support/TempFolder.h"
#include "support/Terminals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class TMyConnection;

class TRestaurantTest : public ::testing::Test {
  protected:
    static constexpr const char* Hash = "quelmar-demo";

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // {"method", api_login, api_app_key, device_id, application_type, app_ver, hash, aMembers...,
    // "request_uuid"} as text.
    static std::string RequestText(const std::string& aMethod, const TJson& aMembers = TJson::object(),
                                   const std::string& aUuid = "u");
    // The answer text (UTF-8) of the request over the TCP terminal.
    std::string Send(const std::string& aMethod, const TJson& aMembers = TJson::object(),
                     const std::string& aUuid = "u");
    // The same over a WebSocket terminal.
    static std::string SendWebSocket(TWebSocketTerminal& aTerminal, const std::string& aMethod,
                                     const TJson& aMembers = TJson::object(), const std::string& aUuid = "u");
    // A WebSocket terminal from aAddress, counted in by the server before it is handed out, so it
    // receives every broadcast queued afterwards.
    std::unique_ptr<TWebSocketTerminal> Listener(const std::string& aAddress = "127.0.0.3");

    // The restaurant's database, selected.
    static TMyConnection& Db();
    // Records saved straight into the database; each answers the new row's id.
    static int SaveDesk(const std::string& aName);
    // An order item from its JSON form ("desk_id", "product_id", "name",
    // "price", "count", "closed_count", ...).
    static int SaveItem(const TJson& aItem);
    // A desk discount from its JSON form ("desk_id", "discount_type", "discount", "real_discount", ...).
    static int SaveDiscount(const TJson& aDiscount);

    static TCloudSimProcess* Cloud;
    TTempFolder Dir{"quelmar-restaurant-"};
    std::unique_ptr<TServerUnderTest> Server;
    std::unique_ptr<TTcpTerminal> Terminal;

  private:
    size_t FConnections = 0;
};
