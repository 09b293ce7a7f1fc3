#include "api/ServerApi.h"
#include "base/DeviceGeting.h"
#include "base/HostLib.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "cloud/SyncClasses.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace {

class CallLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The working folder has to change first: error.log is read by its relative name later on.
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        // The address is found in two steps: api_host gives the name API_DEV_URL, and the setting
        // of that name gives the URL.
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        GetTokens().Clear();
    }
    void TearDown() override { unsetenv("QUELMAR_INI"); }

    static std::string Version() { return FileVersionSimple(); }

    TTempFolder Dir;
    TCloudStandIn Cloud;
};

using TForm = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(CallLayerTest, UrlAndBodyForms) {
    // The second value holds a space and an ampersand. It must arrive as the single field "a b&c";
    // sent without escaping, the ampersand would split it in two.
    const std::vector<std::string> params = {"order=1", "note=a b&c"};
    // The token stands in the path for a GET, and for a POST that has parameters. A POST without a
    // token, or without parameters, carries the login fields instead, ahead of any parameters. A
    // GET drops its parameters, as the last case shows, and an empty version leaves out "av"
    // altogether.
    struct Case {
        const char* Name;
        TypeAPICallMethod Method;
        std::string Token;
        bool WithParams;
        std::string Address;
        std::string AppVersion;
        std::string Path;
        std::string Query;
        TForm Form;
    } cases[] = {
        {"POST, token, parameters", TypeAPICallMethod::POST, "T0KEN1", true, "orders/bar", "2.1",
         "/api/v1/T0KEN1/orders/bar", "sv=" + Version() + "&av=2.1", {{"order", "1"}, {"note", "a b&c"}}},
        {"POST, no token, parameters", TypeAPICallMethod::POST, "", true, "orders/bar", "2.1",
         "/api/v1/orders/bar", "sv=" + Version() + "&av=2.1",
         {{"LOGIN", "bar"}, {"APP_KEY", "key-1234"}, {"DEVICE_ID", "dev"}, {"order", "1"}, {"note", "a b&c"}}},
        {"POST, token, no parameters", TypeAPICallMethod::POST, "T0KEN1", false, "", "2.1", "/api/v1",
         "sv=" + Version() + "&av=2.1", {{"LOGIN", "bar"}, {"APP_KEY", "key-1234"}, {"DEVICE_ID", "dev"}}},
        {"GET, token", TypeAPICallMethod::GET, "T0KEN1", false, "users/BAR", "2.1", "/api/v1/T0KEN1/users/BAR",
         "sv=" + Version() + "&av=2.1", {}},
        {"GET, no token, empty version", TypeAPICallMethod::GET, "", true, "ping", "", "/api/v1/ping",
         "sv=" + Version(), {}},
    };
    for (const auto& c : cases) {
        Cloud.ClearRequests();
        TRestAPI api("bar", "key-1234", "dev", "BAR", "2.1");
        api.Token = c.Token;
        // The version in the query is this argument, not the one given to the constructor: the
        // last case passes "" here and gets no "av", although the constructor received "2.1".
        TBaseRestAPIResponse r = api.Call(c.Method, c.Address, c.WithParams ? &params : nullptr, c.AppVersion);
        EXPECT_TRUE(r.Online) << c.Name;
        EXPECT_EQ(r.Content, R"({"status":true})") << c.Name;
        auto requests = Cloud.Requests();
        // Stops the test when nothing was recorded, because requests[0] is read next.
        ASSERT_EQ(requests.size(), 1u) << c.Name;
        EXPECT_EQ(requests[0].Method, c.Method == TypeAPICallMethod::POST ? "POST" : "GET") << c.Name;
        EXPECT_EQ(requests[0].Path, c.Path) << c.Name;
        EXPECT_EQ(requests[0].Query, c.Query) << c.Name;
        EXPECT_EQ(requests[0].Form, c.Form) << c.Name;
        EXPECT_EQ(requests[0].UserAgent, "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0");
    }
}

TEST_F(CallLayerTest, BaseUrlChoice) {
    SetLocalSeting("API_URL", "https://prod.example/api/v1");
    SetLocalSeting("API_BETA_URL", "https://beta.example/api/v1");
    struct Case {
        const char* Host;
        const char* Base;
    } cases[] = {{"API_URL", "https://prod.example/api/v1"},
                 {"API_BETA_URL", "https://beta.example/api/v1"},
                 {"API_DEV_URL", ""},
                 {"api_dev_url", "https://prod.example/api/v1"},
                 {"anything", "https://prod.example/api/v1"}};
    for (const auto& c : cases) {
        SetLocalSeting("api_host", c.Host);
        EXPECT_EQ(ApiBaseUrl(), *c.Base ? std::string(c.Base) : Cloud.BaseUrl()) << c.Host;
    }
    // The certificate download's URL ignores the choice.
    SetLocalSeting("api_host", "API_BETA_URL");
    TRestAPI api("bar", "k", "d", "BAR", "1");
    EXPECT_EQ(api.CreateURL(TypeAPICallMethod::GET, "eet/certificate/123", nullptr),
              "https://prod.example/api/v1/eet/certificate/123?sv=" + Version());
    api.Token = "TT";
    EXPECT_EQ(api.CreateURL(TypeAPICallMethod::GET, "eet/certificate/123", nullptr),
              "https://prod.example/api/v1/TT/eet/certificate/123?sv=" + Version());
    // The token is still "TT" here, yet it is absent from the URL: a POST without parameters is
    // built like a login.
    EXPECT_EQ(api.CreateURL(TypeAPICallMethod::POST, "x", nullptr), "https://prod.example/api/v1/x?sv=" + Version());
}

TEST_F(CallLayerTest, FailedExchangesLeaveTheServerOffline) {
    // An HTTP error status counts as an unreachable cloud.
    Cloud.Answer(500, R"({"status":true})");
    // Starting online makes the later offline state the work of the call.
    SetOnline(true);
    TRestAPI api;
    TBaseRestAPIResponse r = api.Call(TypeAPICallMethod::GET, "ping", nullptr, "null");
    EXPECT_FALSE(r.Online);
    EXPECT_EQ(r.Content, "");
    EXPECT_FALSE(IsOnline());
    EXPECT_NE(ReadFileText("error.log").find("API call error: "), std::string::npos);

    // A refused connection.
    SetLocalSeting("API_DEV_URL", "http://127.0.0.1:1/api/v1");
    SetOnline(true);
    // The same api object follows the changed setting, so the base URL is read at each call and
    // not kept from construction.
    r = api.Call(TypeAPICallMethod::GET, "ping", nullptr, "null");
    EXPECT_FALSE(r.Online);
    EXPECT_EQ(r.Content, "");
    EXPECT_FALSE(IsOnline());

    // A completed exchange brings it online.
    SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
    Cloud.Answer(200, "not even json");
    // This layer doesn't look into the body: any text that arrives with status 200 counts as a
    // completed exchange. Judging the content is left to callers such as CheckOnline.
    r = api.Call(TypeAPICallMethod::GET, "ping", nullptr, "null");
    EXPECT_TRUE(r.Online);
    EXPECT_EQ(r.Content, "not even json");
    EXPECT_TRUE(IsOnline());
}

TEST_F(CallLayerTest, ACallInFlightLeavesTheOnlineStateAsItWas) {
    // Seen from the cloud's side while the call is in flight (uploads, kitchen tickets and the
    // window read the state meanwhile).
    std::atomic<int> seenOnline{-1};
    // The handler runs on a server thread, hence the atomic. The value -1 means that it never ran,
    // which the comparison with 0 or 1 would reveal.
    Cloud.SetHandler([&](const TRecordedRequest&, httplib::Response& aResponse) {
        seenOnline = IsOnline() ? 1 : 0;
        aResponse.set_content(R"({"status":true})", "application/json");
    });
    TRestAPI api;
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "online before" : "offline before");
        SetOnline(before);
        seenOnline = -1;
        TBaseRestAPIResponse r = api.Call(TypeAPICallMethod::GET, "ping", nullptr, "null");
        EXPECT_EQ(seenOnline.load(), before ? 1 : 0);
        EXPECT_TRUE(r.Online);
        EXPECT_TRUE(IsOnline());
    }
}

TEST_F(CallLayerTest, SilentCloudEndsTheCallAtTheReadTimeOut) {
    Cloud.SetHandler([](const TRecordedRequest&, httplib::Response& aResponse) {
        // The first round, at offset 0, sends "{", so the client has a started answer in hand. The
        // next round, at offset 1, stays silent for 8 seconds. The read time-out must be shorter
        // than that; otherwise the body would complete as "{" and the call would report Online.
        aResponse.set_chunked_content_provider("application/json", [](size_t aOffset, httplib::DataSink& aSink) {
            if (aOffset == 0) {
                aSink.write("{", 1);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::seconds(8));
            aSink.done();
            return true;
        });
    });
    TRestAPI api;
    TBaseRestAPIResponse r = api.Call(TypeAPICallMethod::GET, "ping", nullptr, "null");
    EXPECT_FALSE(r.Online);
    // The "{" that did arrive is thrown away, so a caller never sees half a body.
    EXPECT_EQ(r.Content, "");
    EXPECT_FALSE(IsOnline());
}

TEST_F(CallLayerTest, PingAnswers) {
    // A ping is stricter than a plain call: the answer must be a JSON object whose status is true,
    // as a boolean or as the text "true". A 200 with other content, such as "[]", means offline.
    struct Case {
        int Status;
        const char* Body;
        bool Online;
    } cases[] = {
        {200, R"({"status":true})", true},
        {200, R"({"status":"true"})", true},
        {200, R"({"status":false,"error_info":{"message":"no","code":"1002"}})", false},
        {200, R"({"status":false})", false},
        {200, "<html>", false},
        {200, "[]", false},
        {503, "", false},
    };
    for (const auto& c : cases) {
        Cloud.Answer(c.Status, c.Body);
        EXPECT_EQ(CheckOnline(), c.Online) << c.Body;
        // CheckOnline also stores its verdict. For {"status":false} it has to end offline even
        // though the exchange itself completed.
        EXPECT_EQ(IsOnline(), c.Online) << c.Body;
    }
}
