// The server's own cloud call layer against the stand-in: the login, the ping and the stock-taking
// exchange read the stand-in's answers and keep its rotating tokens.
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/OrdersBase.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudSimProcess.h"
#include "support/TempFolder.h"

#include "SimClient.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CloudSimWithCallLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.MakeCurrent();
        // Set before the first SetLocalSeting, so the settings below go to the ini in the
        // temporary folder.
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Sim.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        GetTokens().Clear();
    }
    void TearDown() override { unsetenv("QUELMAR_INI"); }

    // Declared before Sim, so the process object is destroyed before the folder is.
    TTempFolder Dir;
    TCloudSimProcess Sim;
};

TEST_F(CloudSimWithCallLayer, LoginReadsTheDemoRestaurantAndRefusesOtherKeys) {
    TRestAPI api("demo", "demo-app-key", "BAR-01", "BAR", "1.0");
    api.DisplayError = false;
    ASSERT_TRUE(api.CheckToken());
    EXPECT_FALSE(api.Token.empty());
    EXPECT_GT(api.TokenTimeOut, Now());
    EXPECT_EQ(api.Restaurant().Hash, "quelmar-demo");
    EXPECT_EQ(api.Restaurant().Name, "Hospůdka Na Rohu");

    // The refusal has to show in both ways: CheckToken returns false and Token stays empty,
    // although a login with the right key has just succeeded in the same process.
    TRestAPI stranger("demo", "wrong-key", "BAR-02", "BAR", "1.0");
    stranger.DisplayError = false;
    EXPECT_FALSE(stranger.CheckToken());
    EXPECT_TRUE(stranger.Token.empty());
}

TEST_F(CloudSimWithCallLayer, PingAndStockTakingRoundTrip) {
    // Built without credentials: the ping needs no login, which is why the loop at the end leaves
    // it out of the token check.
    TRestAPI ping;
    ping.DisplayError = false;
    ASSERT_TRUE(ping.CheckOnline());
    SetOnline(true);

    TRestAPI list("demo", "demo-app-key", "BAR-01", "BAR", "1.0");
    list.DisplayError = false;
    // Parsing without exceptions turns an unusable answer into a discarded value, which then fails
    // the is_object check instead of ending the test with a throw.
    TJson stock = TJson::parse(list.GetStockTakingResponse(), nullptr, false);
    ASSERT_TRUE(stock.is_object());
    EXPECT_EQ(stock["status"], true);
    EXPECT_EQ(stock["data"]["products"].size(), 10u);

    TRestAPI taking("demo", "demo-app-key", "BAR-01", "BAR", "1.0");
    taking.DisplayError = false;
    int id = 0;
    ASSERT_TRUE(taking.CreateStockTaking(2, id));
    EXPECT_EQ(id, 1);
    TJson values = TJson::parse(R"([{"1":3.5,"2":0},{"9":"1"}])");
    ASSERT_TRUE(taking.SendStockTakingValues(id, &values));

    TSimClient client(Sim);
    TJson takings = client.Control("GET", "/sim/received/stocktakings");
    ASSERT_EQ(takings.size(), 1u);
    EXPECT_EQ(takings[0]["user_id"], "2");
    EXPECT_EQ(takings[0]["data"]["items"].dump(), R"({"1":"3.5","2":"0","9":"1"})");
    // One login served the three operations: each answer's token carried the next call.
    int logins = 0;
    for (const auto& call : client.Control("GET", "/sim/calls")) {
        if (call["endpoint"] == "login") {
            ++logins;
        } else if (call["endpoint"] != "ping") {
            EXPECT_EQ(call["token"], "valid") << call;
        }
    }
    EXPECT_EQ(logins, 1);
}

TEST_F(CloudSimWithCallLayer, ClosureAndStornoAreRecordedByTheStandIn) {
    SetOnline(true);
    TRestaurantScope scope("quelmar-demo");
    TMyConnection& db = *GetConnection();
    // The zero date in synced_at is the state before sending; the last query checks that
    // SendClosures has replaced it with a real date.
    const long long closure = db.ExecuteInsert(
        "INSERT INTO closures (id_user, sum_cash, sum_complete, synced_at, created_at) "
        "VALUES (2, 150.5, 150.5, '0000-00-00 00:00:00', '2026-12-14 22:00:00')");
    ASSERT_GT(closure, 0);
    ASSERT_TRUE(db.Execute("INSERT INTO orders (id_closure, id_in_quelmar, qm_synced) VALUES (?, 17, "
                           "'2026-12-14 21:00:00')",
                           {closure}));
    // The item carries only IDDesk 3, so this row is where the name "Terasa 3" in the recorded
    // storno comes from.
    ASSERT_TRUE(db.Execute("INSERT INTO desks (id, name) VALUES (3, 'Terasa 3')"));
    TDataOrderItem item;
    item.IDDesk = 3;
    item.IDProduct = 4;
    item.Name = "Svíčková";

    TRestAPI api("demo", "demo-app-key", "BAR-01", "BAR", "1.0");
    api.DisplayError = false;
    api.SendClosures();
    // The 189 and the final true are found again below as "price":"189" and "to_ware":"1".
    EXPECT_TRUE(api.StornoOrderItem(item, 2, 1, 189, true));

    TSimClient client(Sim);
    TJson closures = client.Control("GET", "/sim/received/closures");
    ASSERT_EQ(closures.size(), 1u);
    // The amount is sent with a decimal comma: 150.5 in the database becomes "150,5".
    EXPECT_EQ(closures[0]["data"]["price"], "150,5");
    EXPECT_EQ(closures[0]["data"]["oid"].dump(), R"(["17"])");
    TJson storno = client.Control("GET", "/sim/received/storno");
    ASSERT_EQ(storno.size(), 1u);
    EXPECT_EQ(storno[0]["data"]["table"], "Terasa 3");
    EXPECT_EQ(storno[0]["data"]["product"].dump(), R"({"product_id":"4","price":"189","name":"Svíčková"})");
    EXPECT_EQ(storno[0]["data"]["to_ware"], "1");

    // One row with four results: the order is gone once its closure was sent, the closure has a
    // sync date, the storno is stored locally too, and the warehouse count stands at -1 although
    // the test put no stock in.
    auto rows = db.Query("SELECT (SELECT COUNT(*) FROM orders), (SELECT synced_at > '1902' FROM closures), "
                         "(SELECT COUNT(*) FROM storno), (SELECT count FROM warehouse)");
    EXPECT_EQ(rows->Field(0).AsInteger(), 0);
    EXPECT_EQ(rows->Field(1).AsInteger(), 1);
    EXPECT_EQ(rows->Field(2).AsInteger(), 1);
    EXPECT_EQ(rows->Field(3).AsFloat(), -1);
    // The result was read through one of the connections, so it is released before they are
    // closed.
    rows.reset();
    CloseAllConnections();
}

TEST(CloudSimWithCallLayerEET, CertificateArchiveIsDownloadedAndUnpacked) {
    const std::string p12 = std::string(QUELMAR_EET_TESTDATA) + "/EET_CA1_Playground-CZ00000019.p12";
    TTempFolder dir;
    dir.MakeCurrent();
    TCloudSimProcess sim({"--eet-p12", p12, "--eet-password", "eet"});
    setenv("QUELMAR_INI", dir.File("Quelmar.ini").c_str(), 1);
    SetLocalSeting("api_host", "API_DEV_URL");
    SetLocalSeting("API_DEV_URL", sim.BaseUrl());
    SetLocalSeting("API_URL", sim.BaseUrl()); // the archive comes from the production base
    SetLocalSeting("AppDir", dir.File("data"));
    GetTokens().Clear();
    SetOnline(true);

    TRestAPI login("demo", "demo-app-key", "BAR-03", "BAR", "1.0");
    login.DisplayError = false;
    ASSERT_TRUE(login.CheckToken());
    EXPECT_TRUE(login.Restaurant().EET.Enabled);
    EXPECT_EQ(login.Restaurant().EET.Hash, "quelmar-demo-eet");
    // DownloadCertificate and the checks after it work on the process-wide restaurant, so the data
    // from the login has to be put there first.
    SetRestaurant(login.Restaurant());

    TRestAPI api("demo", "demo-app-key", "BAR-03", "BAR", "1.0");
    api.DisplayError = false;
    EXPECT_TRUE(api.DownloadCertificate(*GetRestaurant()));
    EXPECT_TRUE(GetRestaurant()->IsCertificateDownloded());
    EXPECT_EQ(GetRestaurant()->GetCertificatePassword(), "eet");
    // Compares the stored archive with the source file byte for byte.
    EXPECT_EQ(ReadFileText(GetRestaurant()->GetCertificateFolder() + "certificate.p12"), ReadFileText(p12));

    // Replaces the process-wide restaurant with an empty one, so that later tests do not see this
    // certificate.
    SetRestaurant(TDataRestaurant());
    unsetenv("QUELMAR_INI");
}

} // namespace
