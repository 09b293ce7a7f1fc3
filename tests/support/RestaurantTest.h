// A fixture for the restaurant methods as the terminals see them: a temporary folder as current
// folder, settings and data folder, the server's transport with the real dispatcher on 127.0.0.1 and
// free ports, the terminal "BAR-01" of the restaurant "quelmar-demo", and a cloud behind the server,
// one of two kinds:
//   - TCloud::Simulator (the default): quelmar-cloud-sim, one process per test suite; the terminal
//     registers online ("RegisterClient") and receives the demo restaurant from it.
//   - TCloud::StandIn: an in-test stand-in per test that records every call and answers as the test
//     says (StandIn->Answer, StandIn->SetHandler); the terminal is stored beforehand with
//     Restaurant and holds the token StandInToken, so no login reaches the cloud.
//
//   class DeskItemsTest : public TRestaurantTest {};
//   TEST_F(DeskItemsTest, Something) {
//       int desk = SaveDesk("Stůl 1");
//       SaveItem({{"desk_id", desk}, {"product_id", 5}, {"name", "Pivo"}, {"price", "45"}, {"count", "2"}});
//       auto listener = Listener();                           // from 127.0.0.3, sees the broadcasts
//       std::string answer = Send("ListProductsInDesk", {{"desk_id", std::to_string(desk)}});
//       std::string broadcast = listener->ReceiveText();
//   }
//
//   class BonPrintTest : public TRestaurantTest {
//     public:
//       BonPrintTest() : TRestaurantTest(TCloud::StandIn) {}
//   };
//
// Requests carry the terminal's credentials, "hash", the given members and "request_uuid" in that
// order; a member given replaces a credential of the same name in place ("device_id" of a terminal
// that is not stored). Send goes over TCP from 127.0.0.2; SendWebSocket over a WebSocket terminal of
// the test's choice; Run calls the dispatcher directly where a test needs the response object.
#pragma once

#include "base/ServerApiResponse.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "support/CloudSimProcess.h"
#include "support/CloudStandIn.h"
#include "support/ServerUnderTest.h"
#include "support/TempFolder.h"
#include "support/Terminals.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The member names of a JSON object, in their order.
std::vector<std::string> MemberNames(const TJson& aObject);
// An error answer as the terminal receives it.
std::string ErrorAnswer(const std::string& aCode, const std::string& aMessage,
                        const std::string& aUuid = "u");

class TRestaurantTest : public ::testing::Test {
  protected:
    enum class TCloud { Simulator, StandIn };
    // Known: the terminal is registered (Simulator) or stored (StandIn) before the test begins;
    // Unknown: the test registers it itself, if at all.
    enum class TTerminal { Known, Unknown };

    static constexpr const char* Hash = "quelmar-demo";
    static constexpr const char* Login = "demo";
    static constexpr const char* AppKey = "demo-app-key";
    static constexpr const char* Device = "BAR-01";
    static constexpr const char* StandInToken = "tok-bar01";

    explicit TRestaurantTest(TCloud aCloud = TCloud::Simulator, TTerminal aTerminal = TTerminal::Known)
        : FCloud(aCloud), FTerminal(aTerminal) {}

    static void TearDownTestSuite();
    // Starts each time with a new, empty data folder, so a test may call TearDown() and SetUp()
    // again for a fresh restaurant.
    void SetUp() override;
    void TearDown() override;

    // Stores the terminal with Restaurant (TCloud::StandIn; again after the test changed Restaurant).
    void StoreTerminal();

    // {"method", api_login, api_app_key, device_id, application_type, app_ver, hash, aMembers...,
    // "request_uuid"} as text.
    static std::string RequestText(const std::string& aMethod, const TJson& aMembers = TJson::object(),
                                   const std::string& aUuid = "u");
    // Members written as JSON text without the braces: R"("desk_id":"3","count":"2")".
    static TJson Members(const std::string& aText);
    // The answer text (UTF-8) of the request over the TCP terminal.
    std::string Send(const std::string& aMethod, const TJson& aMembers = TJson::object(),
                     const std::string& aUuid = "u");
    // The same with the members as JSON text.
    std::string SendText(const std::string& aMethod, const std::string& aMembers = "",
                         const std::string& aUuid = "u");
    // The same, the answer parsed.
    TJson Ask(const std::string& aMethod, const std::string& aMembers = "", const std::string& aUuid = "u");
    // Through the dispatcher; the response object with its broadcasts.
    static std::unique_ptr<TServerAPIResponse>
    Run(const std::string& aMethod, const std::string& aMembers = "", const std::string& aUuid = "u");
    // The same over a WebSocket terminal.
    static std::string SendWebSocket(TWebSocketTerminal& aTerminal, const std::string& aMethod,
                                     const TJson& aMembers = TJson::object(), const std::string& aUuid = "u");
    // A WebSocket terminal from aAddress, counted in by the server before it is handed out, so it
    // receives every broadcast queued afterwards.
    std::unique_ptr<TWebSocketTerminal> Listener(const std::string& aAddress = "127.0.0.3");

    // The restaurant's database (the test thread works in the restaurant's scope throughout).
    static TMyConnection& Db();
    // The first column of the first row, "<none>" without rows.
    static std::string Value(const std::string& aSQL, const TSQLParams& aParams = {});
    // The rows of aTable that match aWhere.
    static int Count(const std::string& aTable, const std::string& aWhere = "1");

    // Records saved straight into the database; each answers the new row's id.
    // A desk opened by the user aCreatedBy.
    static int SaveDesk(const std::string& aName, int aCreatedBy = 0);
    // An order item from its JSON form ("desk_id", "product_id", "name",
    // "price", "count", "closed_count", ...).
    static int SaveItem(const TJson& aItem);
    // An item of a desk at full VAT, all of it sent to the kitchen (closed_count = count), named
    // "item <product>".
    static int SaveItem(int aDesk, int aProduct, const std::string& aPrice, const std::string& aCount,
                        const std::string& aRealDiscount = "0");
    // A desk discount from its JSON form ("desk_id", "discount_type", "discount", "real_discount", ...).
    static int SaveDiscount(const TJson& aDiscount);

    static TCloudSimProcess* Cloud;         // TCloud::Simulator
    std::unique_ptr<TCloudStandIn> StandIn; // TCloud::StandIn
    TDataRestaurant Restaurant;             // TCloud::StandIn: the terminal's restaurant
    TTempFolder Dir{"quelmar-restaurant-"};
    std::string DataFolder; // the restaurant's data folder (setting "AppDir") inside Dir
    std::unique_ptr<TServerUnderTest> Server;
    std::unique_ptr<TTcpTerminal> Terminal;

  private:
    TCloud FCloud;
    TTerminal FTerminal;
    std::optional<TRestaurantScope> FScope;  // the test thread works for Hash
    std::string FFormerFolder;
    size_t FConnections = 0;
    int FSetUps = 0;
};
