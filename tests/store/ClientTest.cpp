#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "base/OnlineState.h"
#include "store/ClientsClasses.h"
#include "store/DataFolder.h"
#include "StoreFixture.h"

#include <gtest/gtest.h>

namespace {

class ClientTest : public StoreTest {
protected:
    std::unique_ptr<TClient> Terminal(const std::string& aLogin, const std::string& aKey,
                                      const std::string& aDevice, const std::string& aHash) {
        auto c = std::make_unique<TClient>();
        c->ApiLogin = aLogin;
        c->ApiAppKey = aKey;
        c->DeviceID = aDevice;
        c->ApplicationType = "BAR";
        c->Restaurant().Hash = aHash;
        c->Restaurant().Name = "U Lípy";
        c->Restaurant().VatFull = 21.5L;
        return c;
    }
};

}  // namespace

TEST_F(ClientTest, ValidityOnlineAndOffline) {
    struct Case {
        const char* Json;
        bool Online;
        bool Offline;  // with the record found
    } cases[] = {
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"BAR"})", true, true},
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"bar"})", true, true},
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"POS"})", false, false},
        {R"({"api_login":"l","api_app_key":"","device_id":"d","application_type":"BAR"})", false, false},
        {R"({"api_app_key":"k","device_id":"d","application_type":"BAR"})", false, false},
    };
    for (const auto& c : cases) {
        TClient client;
        client.Assign(TJson::parse(c.Json));
        SetOnline(true);
        EXPECT_EQ(client.IsValid(), c.Online) << c.Json;
        SetOnline(false);
        client.Exists = false;
        EXPECT_FALSE(client.IsValid()) << c.Json;
        client.Exists = true;
        EXPECT_EQ(client.IsValid(), c.Offline) << c.Json;
    }
}

TEST_F(ClientTest, SaveStoresOneRowPerTerminalAndOnlyTheKeyDigest) {
    TMyConnection& db = OpenNew();
    auto c = Terminal("bar", "app-key-1", "dev-1", db.Hash);
    ASSERT_TRUE(c->Save());
    c->Restaurant().Name = "Nové jméno";
    ASSERT_TRUE(c->Save());  // the same triple: an update

    auto rows = db.Query("SELECT * FROM `clients`");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->FieldByName("restaurant").AsString(), "Nové jméno");
    EXPECT_EQ(rows->FieldByName("api_app_key").AsString(), AppKeyDigest("app-key-1"));
    EXPECT_EQ(rows->FieldByName("vat_full").AsFloat(), 21.5L);
    rows->Next();
    EXPECT_TRUE(rows->Eof());
    rows.reset();

    TClient found;
    found.ApiAppKey = "app-key-1";
    found.GetData("bar", "app-key-1", "dev-1");
    EXPECT_TRUE(found.Exists);
    EXPECT_EQ(found.ApiAppKey, "app-key-1");  // never the digest
    EXPECT_EQ(found.Restaurant().Name, "Nové jméno");
    EXPECT_EQ(found.Restaurant().VatFull, 21.5L);

    TClient wrongKey;
    wrongKey.GetData("bar", "other", "dev-1");
    EXPECT_FALSE(wrongKey.Exists);
}

TEST_F(ClientTest, OfflineSearchFindsTheTerminalInAnotherRestaurantsFile) {
    TMyConnection& db = OpenNew("elsewhere");
    const std::string other = db.Hash;
    ASSERT_TRUE(Terminal("bar", "key-2", "dev-2", other)->Save());
    const std::string current = NewHash("current");
    Select(current);

    // Offline the rest of the unit of work moves to the file that knows the terminal.
    SetOnline(false);
    auto c = Terminal("bar", "key-2", "dev-2", "");
    c->GetDataFromDB();
    EXPECT_TRUE(c->Exists);
    EXPECT_TRUE(c->IsValid());
    EXPECT_EQ(c->Restaurant().Hash, other);
    EXPECT_EQ(Scope->Hash(), other);
    EXPECT_EQ(GetConnection()->Hash, other);

    // Found nowhere: the scope stays.
    Select(current);
    auto nobody = Terminal("bar", "key-x", "dev-x", "");
    nobody->GetDataFromDB();
    EXPECT_FALSE(nobody->Exists);
    EXPECT_EQ(GetConnection()->Hash, current);

    // Online the search stays in the scope's file.
    SetOnline(true);
    auto online = Terminal("bar", "key-2", "dev-2", "");
    online->GetDataFromDB();
    EXPECT_FALSE(online->Exists);
    EXPECT_EQ(GetConnection()->Hash, current);
}

TEST_F(ClientTest, RestaurantLoadsOncePerApplicationKey) {
    TMyConnection& db = OpenNew();
    ASSERT_TRUE(Terminal("bar", "key-3", "dev-3", db.Hash)->Save());
    TDataRestaurant r;
    EXPECT_TRUE(r.GetDataFromClient("key-3"));
    EXPECT_EQ(r.Name, "U Lípy");
    db.Execute("UPDATE `clients` SET `restaurant` = ?", {"Changed"});
    EXPECT_FALSE(r.GetDataFromClient("key-3"));
    EXPECT_EQ(r.Name, "U Lípy");
    EXPECT_TRUE(r.GetDataFromClient("key-unknown"));
    EXPECT_EQ(r.Name, "U Lípy");  // no row: the fields stay
}

TEST_F(ClientTest, RequestsSelectTheirRestaurantFile) {
    const std::string hash = NewHash("bound");
    std::string content;
    std::unique_ptr<TServerAPIResponse> response;
    ServerAPI().ExecuteCommand("127.0.0.1", "", Utf8ToAnsi(R"({"method":"X","hash":")" + hash +
                                                            R"(","api_login":"l","api_app_key":"k9","device_id":"d"})"),
                               content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, hash);
    EXPECT_TRUE(std::filesystem::exists(DatabasePath(hash)));
    Select(hash);
    EXPECT_TRUE(GetConnection()->ExistsField("orders", "pkp"));
    EXPECT_EQ(ServerAPI().LastClient()->ApiAppKey, "k9");
    Scope.reset();

    // "hash":"" keeps the restaurant of the caller's previous request.
    ServerAPI().ExecuteCommand("127.0.0.1", "", R"({"method":"X","hash":""})", content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, hash);
    Select(hash);
    EXPECT_EQ(ServerAPI().LastClient()->ApiAppKey, "");
    Scope.reset();

    // A hash that is no plain file name selects nothing.
    ServerAPI().ExecuteCommand("127.0.0.1", "", R"({"method":"X","hash":"../evil"})", content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, "");
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/../evil.db"));
}

TEST_F(ClientTest, AppKeyDigestIsTheSha256OfTheStoredKeyText) {
    struct Case {
        std::string Key;
        const char* Digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"it\"s", "24ceef1cb6b0cbc0b3321021318245760500d1b1e9411a091929268ad1491c9e"},  // a double quote is stored as a single one
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    // Each key more than once and in turns: a kept digest always belongs to its own key.
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases) EXPECT_EQ(AppKeyDigest(c.Key), c.Digest) << c.Key << " round " << round;
    // Many other keys in between (more than are kept) change nothing.
    for (int i = 0; i < 600; ++i) EXPECT_EQ(AppKeyDigest("k" + std::to_string(i)).size(), 64u);
    for (const Case& c : cases) EXPECT_EQ(AppKeyDigest(c.Key), c.Digest) << c.Key;
    EXPECT_NE(AppKeyDigest("k1"), AppKeyDigest("k2"));
}
