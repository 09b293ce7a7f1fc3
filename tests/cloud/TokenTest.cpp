/*
 * Checks how TRestAPI gets, shares and loses its token, and what a login answer does to restaurant
 * data. CheckToken uses a valid token from the shared store, kept per device, and otherwise logs
 * in with a POST to /api/v1. A successful login fills the object's own restaurant and can update a
 * terminal already stored in that restaurant's file, while the caller's current scope stays as it
 * was. The tests also cover refused and malformed answers and make sure that keys and tokens stay
 * out of the logs.
 */
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "cloud/TerminalCloud.h"
#include "store/ClientsClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The flat members and the nested objects disagree on purpose: eet is enabled in one and disabled
// in the other, and software_versions has a server version but no bar version. That shows which of
// them wins.
const char* const RestaurantJson = R"({"restaurant_hash":"rest-1","name":"U Lípy","city":"Brno","street":"Nová 1",)"
                                   R"("phone":"123","www":"lipa.cz","zip":"60200","default_currency_id":"3",)"
                                   R"("vat":{"FULL":"21","REDUCED":"15","REDUCED2":"10","REDUCED3":"12","NONE":"0"},)"
                                   R"("invoices":{"ico":"12345678","dic":"CZ12345678","is_vat_payer":true,"name":"Lípa s.r.o."},)"
                                   R"("eet_enabled":true,"eet_hash":"flat","eet_id_provoz":"11","eet_id_pokl":"2",)"
                                   R"("eet":{"enabled":false,"hash":"h"},)"
                                   R"("version_bar":"1.2","version_server":"1.3","software_versions":{"server":"9"}})";

// Both arguments are pasted into the text as they are, so aRestaurant must be a complete JSON
// value and aToken must not contain quotes or backslashes.
std::string LoginAnswer(const std::string& aToken, const std::string& aRestaurant = RestaurantJson) {
    return R"({"status":true,"data":{"restaurant":)" + aRestaurant + R"(},"new_token":{"token":")" + aToken +
           R"(","timeout":"2099-01-01 00:00:00"}})";
}

class TokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        std::filesystem::create_directories(Dir.File("data"));
        GetTokens().Clear();
        GetFormServerLog().SetVisible(true);
    }
    void TearDown() override {
        // The fixture's members are destroyed only after TearDown, so the databases are closed
        // while their folder is still there.
        CloseAllConnections();
        GetFormServerLog().SetVisible(false);
        GetFormServerLog().ClearPending();
        // A test may install a handler that refers to its own local variables, so it must not
        // outlive that test.
        SetChybaHandler(nullptr);
        unsetenv("QUELMAR_INI");
    }

    TTempFolder Dir;
    TCloudStandIn Cloud;
};

}  // namespace

TEST_F(TokenTest, LoginFillsTheRestaurantAndLeavesTheScopeAsItWas) {
    TRestaurantScope scope("before");
    Cloud.Answer(200, LoginAnswer("tok-abcdef"));
    TRestAPI api("bar", "secret-app-key", "dev-1", "BAR", "2.0");
    ASSERT_TRUE(api.CheckToken());
    EXPECT_EQ(api.Token, "tok-abcdef");
    const TDataRestaurant& r = api.Restaurant();
    EXPECT_EQ(r.Hash, "rest-1");
    EXPECT_EQ(r.Name, "U Lípy");
    // The answer gives numbers as strings: "3" becomes the currency id 3, and the rates are
    // converted in the same way.
    EXPECT_EQ(r.DefaultCurrencyID, 3);
    EXPECT_EQ(r.VatFull, 21);
    EXPECT_EQ(r.VatReduced3, 12);
    EXPECT_EQ(r.Invoices.IC, "12345678");
    EXPECT_TRUE(r.Invoices.IsPayer);
    EXPECT_EQ(r.Invoices.Name, "Lípa s.r.o.");
    // "eet" disabled clears what the flat members set.
    EXPECT_FALSE(r.EET.Enabled);
    EXPECT_EQ(r.EET.Hash, "");
    EXPECT_EQ(r.EET.IDProvoz, 0);
    // "software_versions" without "bar" keeps the flat versions.
    EXPECT_EQ(r.SoftwareVersions.bar, "1.2");
    // The nested server version "9" is ignored too: without "bar" the whole object is passed over.
    EXPECT_EQ(r.SoftwareVersions.server, "1.3");
    // The answer re-points nobody's work, and creates no file for a restaurant not seen before.
    EXPECT_EQ(GetConnection()->Hash, "before");
    // Opening a scope for rest-1 just to store the answer would create this file, so the login
    // must first find out whether the restaurant is known.
    EXPECT_FALSE(std::filesystem::exists(Dir.File("data/rest-1.db")));

    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/api/v1");
}

TEST_F(TokenTest, ValidTokenMakesNoRequestAndDevicesHoldTheirOwn) {
    Cloud.Answer(200, LoginAnswer("tok-one-111"));
    TRestAPI first("bar", "key-a", "dev-A", "BAR", "2.0");
    ASSERT_TRUE(first.CheckToken());
    // A second object for the same device finds the token in the shared store, so the request
    // count stays at 1.
    TRestAPI again("bar", "key-a", "dev-A", "BAR", "2.0");
    ASSERT_TRUE(again.CheckToken());
    EXPECT_EQ(again.Token, "tok-one-111");
    EXPECT_EQ(Cloud.RequestCount(), 1u);

    Cloud.Answer(200, LoginAnswer("tok-two-222"));
    TRestAPI other("bar", "key-b", "dev-B", "BAR", "2.0");
    ASSERT_TRUE(other.CheckToken());
    EXPECT_EQ(Cloud.RequestCount(), 2u);
    EXPECT_EQ(GetTokens().GetToken("dev-A"), "tok-one-111");
    EXPECT_EQ(GetTokens().GetToken("dev-B"), "tok-two-222");
}

TEST_F(TokenTest, RefusalHidesTheTokenAndShowsTheErrorOnlyWhenAsked) {
    GetTokens().AddToken("dev-1", "old-token", Now() - 1);  // expired: a login is needed
    Cloud.Answer(200, R"({"status":false,"error_info":{"message":"Bad login","code":"1002"}})");
    std::vector<std::string> shown;
    SetChybaHandler([&shown](const std::string& m) { shown.push_back(m); });

    TRestAPI quiet("bar", "wrong-key", "dev-1", "BAR", "2.0");
    quiet.DisplayError = false;
    EXPECT_FALSE(quiet.CheckToken());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(GetTokens().GetToken("dev-1"), "");
    // The refused device keeps its entry in the store. Only its token reads as empty.
    EXPECT_EQ(GetTokens().Count(), 1u);

    TRestAPI loud("bar", "wrong-key", "dev-1", "BAR", "2.0");
    EXPECT_FALSE(loud.CheckToken());
    // DisplayError was not touched on this object, so errors are shown by default. The user sees a
    // general text instead of the cloud's own "Bad login".
    EXPECT_EQ(shown, (std::vector<std::string>{"Login or token error"}));
}

TEST_F(TokenTest, AnswersThatFailTheLogin) {
    struct Case {
        const char* Name;
        std::string Body;
    } cases[] = {
        {"not JSON", "<html>oops</html>"},
        {"no status", R"({"data":{}})"},
        {"error_info without code", R"({"status":false,"error_info":{"message":"x"}})"},
        {"restaurant without name", LoginAnswer("t-1234", R"({"restaurant_hash":"r","city":"c","street":"s",)"
                                                            R"("phone":"p","www":"w","zip":"z","default_currency_id":"1"})")},
        {"new_token without timeout", R"({"status":true,"new_token":{"token":"abcd"}})"},
    };
    for (const auto& c : cases) {
        // Without a stored token each case has to log in, and nothing from the case before can
        // make it pass.
        GetTokens().Clear();
        Cloud.Answer(200, c.Body);
        TRestAPI api("bar", "k-123456", "dev-x", "BAR", "2.0");
        api.DisplayError = false;
        EXPECT_FALSE(api.CheckToken()) << c.Name;
        EXPECT_EQ(GetTokens().GetToken("dev-x"), "") << c.Name;
    }
}

TEST_F(TokenTest, EmptyDataLeavesTheRestaurantClearedAndTheDatabaseAsItWas) {
    TRestaurantScope scope("before");
    // Here data is an empty array instead of an object. The login still succeeds, because the
    // status and the new token are enough for it.
    Cloud.Answer(200, R"({"status":true,"data":[],"new_token":{"token":"tok-xyz1","timeout":"2099-01-01 00:00:00"}})");
    TRestAPI api("bar", "k-123456", "dev-e", "BAR", "2.0");
    ASSERT_TRUE(api.CheckToken());
    EXPECT_EQ(api.Restaurant().Hash, "");
    EXPECT_EQ(api.Restaurant().VatFull, 21);  // a cleared record holds the default rates
    EXPECT_EQ(GetConnection()->Hash, "before");
}

TEST_F(TokenTest, LoginStoresWhatItSaysInTheTerminalsOwnRestaurantFile) {
    {
        // The terminal is stored in rest-1's file under an older name of the restaurant.
        TRestaurantScope rest1("rest-1");
        TClient stored;
        stored.ApiLogin = "bar";
        stored.ApiAppKey = "secret-app-key";
        stored.DeviceID = "dev-1";
        stored.Restaurant().Hash = "rest-1";
        stored.Restaurant().Name = "Stará Lípa";
        ASSERT_TRUE(stored.Save());
    }
    TRestaurantScope other("other-restaurant");
    Cloud.Answer(200, LoginAnswer("tok-store1"));
    TRestAPI api("bar", "secret-app-key", "dev-1", "BAR", "2.0");
    ASSERT_TRUE(api.CheckToken());
    EXPECT_EQ(GetConnection()->Hash, "other-restaurant");
    EXPECT_EQ(GetRestaurant()->Name, "");  // this scope's restaurant learnt nothing
    // The innermost scope decides what GetConnection and GetRestaurant return, so from here on the
    // checks read rest-1's file.
    TRestaurantScope rest1("rest-1");
    TClient reread;
    reread.GetData("bar", "secret-app-key", "dev-1");
    ASSERT_TRUE(reread.Exists);
    EXPECT_EQ(reread.Restaurant().Name, "U Lípy");
    EXPECT_EQ(GetRestaurant()->Name, "U Lípy");  // and that restaurant's record follows
    EXPECT_EQ(GetRestaurant()->Invoices.IC, "12345678");
}

TEST_F(TokenTest, SecretsNeverReachTheLogs) {
    Cloud.Answer(200, LoginAnswer("tok-very-secret-9"));
    TClient client;
    client.ApiLogin = "bar";
    client.ApiAppKey = "app-key-very-secret";
    client.DeviceID = "dev-s";
    client.ApplicationType = "BAR";
    ASSERT_TRUE(TTerminalCloud(client).HasAccess());
    // The token shows up in the caller's own client, so TTerminalCloud works on that object and
    // not on a copy.
    EXPECT_EQ(client.Token, "tok-very-secret-9");
    std::string logs = ReadFileText(HostLogFileName()) + ReadFileText("error.log");
    for (const auto& line : GetFormServerLog().PendingLines()) logs += line + "\n";
    // Proves that the call was logged at all; with empty logs the two checks below would pass
    // without showing anything.
    EXPECT_NE(logs.find("Call Quelmar API"), std::string::npos);
    EXPECT_EQ(logs.find("app-key-very-secret"), std::string::npos);
    EXPECT_EQ(logs.find("tok-very-secret-9"), std::string::npos);
}
