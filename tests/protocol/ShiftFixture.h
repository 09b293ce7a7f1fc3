// A restaurant with one stored terminal, its own data folder and a cloud stand-in, for the methods
// of the shift: desks with items, paying, closing, timeline, stock-taking, tickets. Requests go
// over a real TCP connection to the request port; Run() calls the dispatcher directly where a test
// needs the response object (its broadcasts).
#pragma once

#include "ProtocolServer.h"

#include "host/OnlineState.h"
#include "host/Settings.h"
#include "platform/CodePage.h"
#include "protocol/ServerApi.h"
#include "store/ClientsClasses.h"
#include "store/DBClasses.h"
#include "store/DeskClasses.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

// A test may change Restaurant after SetUp(), then calls Open(), and only then Send() or
// SendText(), which need Terminal. The database helpers select the test's own database themselves
// through Db().
class ShiftTest : public ::testing::Test {
  protected:
    static constexpr const char* Login = "shift";
    static constexpr const char* AppKey = "shift-app-key";
    static constexpr const char* Device = "BAR-SHIFT";

    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id and the counter together keep the hash, and with it the database,
        // distinct between tests and between test processes running at the same time.
        Hash = "shift" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        Dir.MakeCurrent();
        ::setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        ::setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        SetLocalSeting("API_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        std::filesystem::create_directories(Dir.File("data"));
        GetTokens().Clear();
        // Dates count in days, so Now() + 1 lies one day ahead, well beyond the length of a test.
        GetTokens().AddToken(Device, "tok-shift", Now() + 1);
        GetRestaurant().ClearData();
        GetRestaurant().LastApiAppKey.clear();
        SetOnline(true);
        Restaurant.Hash = Hash;
        Restaurant.Name = "U Kalicha";
    }
    void TearDown() override {
        // The terminal hangs up first, then the server's thread is stopped and waited for. The
        // connection is closed after that, when the request port can no longer take work.
        Terminal.reset();
        Server.reset();
        if (TMyConnection* db = GetConnection()) {
            db->Disconnect();
            db->Hash.clear();
        }
        // This state is shared by the whole process, so it is reset here as well as in SetUp() to
        // keep one test from affecting the next.
        GetRestaurant().ClearData();
        GetRestaurant().LastApiAppKey.clear();
        SetOnline(true);
        ::unsetenv("QUELMAR_INI");
        ::unsetenv("QUELMAR_REGISTRY");
    }

    // Stores the terminal with Restaurant and opens the request port.
    void Open() {
        TClient client;
        client.Assign(TJson{{"api_login", Login}, {"api_app_key", AppKey}, {"device_id", Device},
                            {"application_type", "BAR"}, {"app_ver", "1.0"}});
        client.Restaurant().Assign(static_cast<const TBaseDataRestaurant&>(Restaurant));
        // Called for its effect: it selects the database by Hash before the client is saved.
        Db();
        // On failure this leaves Open() but not the calling test; Server and Terminal then stay
        // null.
        ASSERT_TRUE(client.Save());
        Server = std::make_unique<TProtocolServer>();
        Terminal = std::make_unique<TTcpTerminal>(Server->TcpPort);
    }

    TMyConnection& Db() {
        TMyConnection* db = GetConnection();
        // Set on each call, so a helper that goes through Db() works in this test's database
        // whatever was selected before.
        db->SetDatabaseHash(Hash);
        return *db;
    }
    std::string Value(const std::string& aSQL, const TSQLParams& aParams = {}) {
        auto rows = Db().Query(aSQL, aParams);
        return rows->Eof() ? "<none>" : rows->Field(0).AsString();
    }
    // Both arguments go into the SQL as they are. The default condition 1 counts the whole table.
    int Count(const std::string& aTable, const std::string& aWhere = "1") {
        return std::stoi(Value("SELECT COUNT(*) FROM `" + aTable + "` WHERE " + aWhere));
    }

    // aMembers is ready JSON without the outer braces or a leading comma, for example
    // "desk_id":"5". Nothing is escaped, so quotes inside a value must already be escaped by the
    // caller.
    std::string Request(const std::string& aMethod, const std::string& aMembers, const std::string& aUuid) const {
        return R"({"method":")" + aMethod + R"(","hash":")" + Hash + R"(","api_login":")" + Login +
               R"(","api_app_key":")" + AppKey + R"(","device_id":")" + Device +
               R"(","application_type":"BAR","app_ver":"1.0")" + (aMembers.empty() ? "" : "," + aMembers) +
               R"(,"request_uuid":")" + aUuid + "\"}";
    }
    // Over TCP; the answer parsed.
    TJson Send(const std::string& aMethod, const std::string& aMembers = "", const std::string& aUuid = "u") {
        return TJson::parse(SendText(aMethod, aMembers, aUuid));
    }
    // The answer as received, for tests that check its exact text or the order of its members,
    // which parsing may lose.
    std::string SendText(const std::string& aMethod, const std::string& aMembers = "",
                         const std::string& aUuid = "u") {
        return Terminal->Request(Request(aMethod, aMembers, aUuid));
    }
    // Through the dispatcher; the response object with its broadcasts.
    std::unique_ptr<TServerAPIResponse> Run(const std::string& aMethod, const std::string& aMembers = "",
                                            const std::string& aUuid = "u") {
        std::string content;
        std::unique_ptr<TServerAPIResponse> response;
        // Runs on the calling thread, without the socket. The dispatcher gets the request in the
        // terminals' code page, hence the conversion. The text it writes to content is dropped,
        // and the caller owns the returned response.
        ServerAPI().ExecuteCommand("127.0.0.1", "kasa", Utf8ToAnsi(Request(aMethod, aMembers, aUuid)), content,
                                   response);
        return response;
    }

    // An open desk and its items (price, count) with their real discounts.
    int AddDesk(const std::string& aName) {
        TDataDesk desk;
        desk.Name = aName;
        desk.CreatedAt = Now();
        desk.CreatedBy = 2;
        Db();
        EXPECT_TRUE(desk.Save());
        return desk.ID;
    }
    // Returns the new row's id. aCount fills both count and closed_count, and product 7 is named
    // "item 7". The real discount is stored as given, so the caller has to work it out to match
    // any discount rows.
    int AddItem(int aDesk, int aProduct, const std::string& aPrice, const std::string& aCount,
                const std::string& aRealDiscount = "0") {
        return static_cast<int>(Db().ExecuteInsert(
            "INSERT INTO `orders_items` (`id_desk`, `id_order`, `id_product`, `name`, `price`, `vat`, `vat_type`, "
            "`count`, `closed_count`, `real_discount`) VALUES (?, 0, ?, ?, ?, 21, 'FULL', ?, ?, ?)",
            {aDesk, aProduct, "item " + std::to_string(aProduct), aPrice, aCount, aCount, aRealDiscount}));
    }
    // Product 0 ties the discount to the desk rather than to one product. With type '$' the same
    // amount goes into discount and real_discount.
    int AddDeskDiscount(int aDesk, const std::string& aRealDiscount) {
        return static_cast<int>(Db().ExecuteInsert(
            "INSERT INTO `discounts` (`id_desk`, `id_order`, `id_product`, `discount_type`, `discount`, "
            "`real_discount`) VALUES (?, 0, 0, '$', ?, ?)",
            {aDesk, aRealDiscount, aRealDiscount}));
    }

    // Declared first and so destroyed last: the folder outlasts the other members, which may still
    // use files in it.
    TTempFolder Dir;
    TCloudStandIn Cloud;
    std::string Hash;
    TDataRestaurant Restaurant;
    std::unique_ptr<TProtocolServer> Server;
    std::unique_ptr<TTcpTerminal> Terminal;
};
