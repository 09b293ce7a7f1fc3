#include "support/RestaurantTest.h"

#include "host/OnlineState.h"
#include "host/Settings.h"
#include "platform/CodePage.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TCloudSimProcess* TRestaurantTest::Cloud = nullptr;

void TRestaurantTest::SetUpTestSuite() { Cloud = new TCloudSimProcess(); }

void TRestaurantTest::TearDownTestSuite() {
    delete Cloud;
    Cloud = nullptr;
}

void TRestaurantTest::SetUp() {
    Dir.MakeCurrent();
    ::setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
    ::setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
    SetLocalSeting("api_host", "API_DEV_URL");
    SetLocalSeting("API_DEV_URL", Cloud->BaseUrl());
    SetLocalSeting("API_URL", Cloud->BaseUrl());
    SetLocalSeting("AppDir", Dir.File("data"));
    std::filesystem::create_directories(Dir.File("data"));
    GetTokens().Clear();
    GetRestaurant().ClearData();
    GetRestaurant().LastApiAppKey.clear();
    SetOnline(true);
    Server = std::make_unique<TServerUnderTest>();
    Terminal = std::make_unique<TTcpTerminal>("127.0.0.2", Server->TcpPort);
    FConnections = 1;
    TJson answer = TJson::parse(Send("RegisterClient", TJson::object(), "register"), nullptr, false);
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
}

void TRestaurantTest::TearDown() {
    Terminal.reset();
    Server.reset();
    if (TMyConnection* db = GetConnection()) {
        db->Disconnect();
        db->Hash.clear(); // the next test's data folder has a file of the same hash
    }
    SetOnline(true);
    ::unsetenv("QUELMAR_INI");
    ::unsetenv("QUELMAR_REGISTRY");
}

std::string TRestaurantTest::RequestText(const std::string& aMethod, const TJson& aMembers,
                                         const std::string& aUuid) {
    TJson request = {{"method", aMethod},
                     {"api_login", "demo"},
                     {"api_app_key", "demo-app-key"},
                     {"device_id", "BAR-01"},
                     {"application_type", "BAR"},
                     {"app_ver", "1.0"},
                     {"hash", Hash}};
    for (auto it = aMembers.begin(); it != aMembers.end(); ++it)
        request[it.key()] = it.value();
    request["request_uuid"] = aUuid;
    return request.dump();
}

std::string TRestaurantTest::Send(const std::string& aMethod, const TJson& aMembers, const std::string& aUuid) {
    return Terminal->Request(RequestText(aMethod, aMembers, aUuid));
}

std::string TRestaurantTest::SendWebSocket(TWebSocketTerminal& aTerminal, const std::string& aMethod,
                                           const TJson& aMembers, const std::string& aUuid) {
    aTerminal.SendText(RequestText(aMethod, aMembers, aUuid));
    return aTerminal.ReceiveText();
}

std::unique_ptr<TWebSocketTerminal> TRestaurantTest::Listener(const std::string& aAddress) {
    auto terminal = std::make_unique<TWebSocketTerminal>(aAddress, Server->WebSocketPort);
    if (!Server->WaitConnections(++FConnections))
        throw std::runtime_error("the server did not count the WebSocket terminal from " + aAddress);
    return terminal;
}

TMyConnection& TRestaurantTest::Db() {
    TMyConnection* db = GetConnection();
    if (!db) throw std::runtime_error("no database connection");
    db->SetDatabaseHash(Hash);
    return *db;
}

int TRestaurantTest::SaveDesk(const std::string& aName) {
    Db();
    TDataDesk desk;
    desk.Name = aName;
    if (!desk.Save()) throw std::runtime_error("desk not saved");
    return desk.ID;
}

int TRestaurantTest::SaveItem(const TJson& aItem) {
    Db();
    TDataOrderItem item;
    if (!item.Assign(aItem) || !item.Save()) throw std::runtime_error("item not saved: " + aItem.dump());
    return item.ID;
}

int TRestaurantTest::SaveDiscount(const TJson& aDiscount) {
    Db();
    TDataDiscount discount;
    if (!discount.Assign(aDiscount) || !discount.Save())
        throw std::runtime_error("discount not saved: " + aDiscount.dump());
    return discount.ID;
}
