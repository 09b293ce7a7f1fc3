#include "support/RestaurantTest.h"

#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "base/DateTime.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "printing/PrintJobs.h"
#include "store/ClientsClasses.h"
#include "store/ConnectionPool.h"
#include "store/DeskClasses.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersBase.h"
#include "store/TokensClasses.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

std::vector<std::string> MemberNames(const TJson& aObject) {
    std::vector<std::string> names;
    for (const auto& member : aObject.items())
        names.push_back(member.key());
    return names;
}

// The parts are pasted in unescaped, so a quote or backslash in the message must already be
// written as JSON wants it. The member order is fixed, which lets a test compare whole answers as
// text.
std::string ErrorAnswer(const std::string& aCode, const std::string& aMessage, const std::string& aUuid) {
    return R"({"error_code":")" + aCode + R"(","error_message":")" + aMessage + R"(","request_uuid":")" +
           aUuid + "\"}";
}

// Made by the first test that needs the simulator and kept for the following ones.
TCloudSimProcess* TRestaurantTest::Cloud = nullptr;

void TRestaurantTest::TearDownTestSuite() {
    delete Cloud;
    // Cleared so that a later suite on this fixture starts a new process and does not use the
    // deleted one.
    Cloud = nullptr;
}

void TRestaurantTest::SetUp() {
    std::error_code noFolder; // a test before may have left a folder that is gone
    // If the current folder no longer exists the path is empty, and TearDown then has nowhere to
    // return to.
    FFormerFolder = std::filesystem::current_path(noFolder).string();
    Dir.MakeCurrent();
    std::string cloudUrl;
    if (FCloud == TCloud::Simulator) {
        if (!Cloud) Cloud = new TCloudSimProcess();
        cloudUrl = Cloud->BaseUrl();
    } else {
        StandIn = std::make_unique<TCloudStandIn>();
        cloudUrl = StandIn->BaseUrl();
    }
    ::setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
    ::setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
    SetLocalSeting("api_host", "API_DEV_URL");
    // Both URL settings get the same address, so either one leads to this test's cloud.
    SetLocalSeting("API_DEV_URL", cloudUrl);
    SetLocalSeting("API_URL", cloudUrl);
    // A new folder each time: the connection remembers the database files whose schema it has
    // checked, and a file made again under a checked name would go without its tables.
    DataFolder = Dir.File("data" + std::to_string(++FSetUps));
    SetLocalSeting("AppDir", DataFolder);
    std::filesystem::create_directories(DataFolder);
    GetTokens().Clear();
    FScope.emplace(Hash);
    SetRestaurant(TDataRestaurant());
    SetOnline(true);
    if (FCloud == TCloud::StandIn && FTerminal == TTerminal::Known) {
        GetTokens().AddToken(Device, StandInToken, Now() + 1);
        Restaurant = TDataRestaurant();
        Restaurant.Hash = Hash;
        Restaurant.Name = "U Kalicha";
        StoreTerminal();
    }
    Server = std::make_unique<TServerUnderTest>();
    Terminal = std::make_unique<TTcpTerminal>("127.0.0.2", Server->TcpPort);
    // Counts the TCP terminal just made; Listener goes on from here.
    FConnections = 1;
    // The simulator's terminal registers by a real request, so this has to wait until the server
    // and the terminal exist.
    if (FCloud == TCloud::Simulator && FTerminal == TTerminal::Known) {
        TJson answer = TJson::parse(Send("RegisterClient", TJson::object(), "register"), nullptr, false);
        ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    }
}

// The order matters: the terminal goes before its server, and print jobs must be finished before
// the connections close. Steps that depend on how far SetUp came are guarded, since TearDown also
// runs after a failed SetUp assertion.
void TRestaurantTest::TearDown() {
    Terminal.reset();
    Server.reset();
    WaitForPrintJobs(); // a job still running would open the database again
    // The next test's data folder has a file of the same hash.
    CloseAllConnections();
    StandIn.reset();
    // Empties the restaurant while the scope is still open, and only if SetUp got as far as
    // opening it.
    if (FScope) SetRestaurant(TDataRestaurant());
    FScope.reset();
    SetOnline(true);
    ::unsetenv("QUELMAR_INI");
    ::unsetenv("QUELMAR_REGISTRY");
    // The temporary folder goes with the test; the tests after it write into the folder before.
    if (!FFormerFolder.empty()) std::filesystem::current_path(FFormerFolder);
}

// Restaurant must be filled in before the call, as it is copied into the stored client.
void TRestaurantTest::StoreTerminal() {
    TClient client;
    client.Assign(TJson{{"api_login", Login},
                        {"api_app_key", AppKey},
                        {"device_id", Device},
                        {"application_type", "BAR"},
                        {"app_ver", "1.0"}});
    client.Restaurant().Assign(static_cast<const TBaseDataRestaurant&>(Restaurant));
    // Called for its check alone: a missing connection throws here with a clear message.
    Db();
    ASSERT_TRUE(client.Save());
}

// Members given by the test replace the defaults of the same name: {"device_id": "X"} takes the
// place of Device. The uuid is set last, so aUuid wins even over a request_uuid among the members.
std::string TRestaurantTest::RequestText(const std::string& aMethod, const TJson& aMembers,
                                         const std::string& aUuid) {
    TJson request = {{"method", aMethod},   {"api_login", Login},        {"api_app_key", AppKey},
                     {"device_id", Device}, {"application_type", "BAR"}, {"app_ver", "1.0"},
                     {"hash", Hash}};
    for (auto it = aMembers.begin(); it != aMembers.end(); ++it)
        request[it.key()] = it.value();
    request["request_uuid"] = aUuid;
    return request.dump();
}

// Takes the inside of an object without its braces: "" gives {}, and malformed text throws.
TJson TRestaurantTest::Members(const std::string& aText) {
    return TJson::parse("{" + aText + "}");
}

std::string TRestaurantTest::Send(const std::string& aMethod, const TJson& aMembers, const std::string& aUuid) {
    return Terminal->Request(RequestText(aMethod, aMembers, aUuid));
}

std::string TRestaurantTest::SendText(const std::string& aMethod, const std::string& aMembers,
                                      const std::string& aUuid) {
    return Send(aMethod, Members(aMembers), aUuid);
}

// Throws when the answer is not JSON; use SendText to look at such an answer.
TJson TRestaurantTest::Ask(const std::string& aMethod, const std::string& aMembers,
                           const std::string& aUuid) {
    return TJson::parse(SendText(aMethod, aMembers, aUuid));
}

// Goes around the server's sockets and returns the response object itself, so a test can examine
// it before it becomes text. The content string is dropped.
std::unique_ptr<TServerAPIResponse>
TRestaurantTest::Run(const std::string& aMethod, const std::string& aMembers, const std::string& aUuid) {
    std::string content;
    std::unique_ptr<TServerAPIResponse> response;
    ServerAPI().ExecuteCommand("127.0.0.1", "kasa",
                               Utf8ToAnsi(RequestText(aMethod, Members(aMembers), aUuid)), content, response);
    return response;
}

std::string TRestaurantTest::SendWebSocket(TWebSocketTerminal& aTerminal, const std::string& aMethod,
                                           const TJson& aMembers, const std::string& aUuid) {
    aTerminal.SendText(RequestText(aMethod, aMembers, aUuid));
    return aTerminal.ReceiveText();
}

std::unique_ptr<TWebSocketTerminal> TRestaurantTest::Listener(const std::string& aAddress) {
    auto terminal = std::make_unique<TWebSocketTerminal>(aAddress, Server->WebSocketPort);
    // Waits for the total number of connections: the first call expects 2, the TCP terminal and
    // this one. Without the wait, a test could act before the server knows of the new terminal.
    if (!Server->WaitConnections(++FConnections))
        throw std::runtime_error("the server did not count the WebSocket terminal from " + aAddress);
    return terminal;
}

TMyConnection& TRestaurantTest::Db() {
    TMyConnection* db = GetConnection();
    if (!db) throw std::runtime_error("no database connection");
    return *db;
}

std::string TRestaurantTest::Value(const std::string& aSQL, const TSQLParams& aParams) {
    auto rows = Db().Query(aSQL, aParams);
    return rows->Eof() ? "<none>" : rows->Field(0).AsString();
}

// COUNT gives a row even when nothing matches, so the conversion gets a number. aWhere goes into
// the SQL as it is and must not be empty.
int TRestaurantTest::Count(const std::string& aTable, const std::string& aWhere) {
    return std::stoi(Value("SELECT COUNT(*) FROM `" + aTable + "` WHERE " + aWhere));
}

int TRestaurantTest::SaveDesk(const std::string& aName, int aCreatedBy) {
    Db();
    TDataDesk desk;
    desk.Name = aName;
    desk.CreatedBy = aCreatedBy;
    if (!desk.Save()) throw std::runtime_error("desk not saved");
    return desk.ID;
}

// A refused Assign and a failed Save both throw, with the item's JSON in the message, so the
// returned ID belongs to a saved item.
int TRestaurantTest::SaveItem(const TJson& aItem) {
    Db();
    TDataOrderItem item;
    if (!item.Assign(aItem) || !item.Save()) throw std::runtime_error("item not saved: " + aItem.dump());
    return item.ID;
}

// Fills in a full item from a few values: desk 3, product 7 and count "2" give the name "item 7",
// 21 percent VAT, and both count and closed_count "2".
int TRestaurantTest::SaveItem(int aDesk, int aProduct, const std::string& aPrice, const std::string& aCount,
                              const std::string& aRealDiscount) {
    return SaveItem({{"desk_id", std::to_string(aDesk)},
                     {"product_id", std::to_string(aProduct)},
                     {"name", "item " + std::to_string(aProduct)},
                     {"price", aPrice},
                     {"vat", "21"},
                     {"vat_type", "FULL"},
                     {"count", aCount},
                     {"closed_count", aCount},
                     {"real_discount", aRealDiscount}});
}

// Works as SaveItem does: the ID is returned only after Assign and Save have both succeeded.
int TRestaurantTest::SaveDiscount(const TJson& aDiscount) {
    Db();
    TDataDiscount discount;
    if (!discount.Assign(aDiscount) || !discount.Save())
        throw std::runtime_error("discount not saved: " + aDiscount.dump());
    return discount.ID;
}
