#include "base/DeviceGeting.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class StockTakingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        GetTokens().Clear();
        // Times count in days, so this token stays valid for one day.
        GetTokens().AddToken("dev-st", "tok-held-1", Now() + 1);
        SetOnline(true);
    }
    void TearDown() override { unsetenv("QUELMAR_INI"); }

    TTempFolder Dir;
    TCloudStandIn Cloud;
};

using TForm = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST_F(StockTakingTest, ValuesArePostedInOrderIntoTheStockTaking) {
    Cloud.Answer(200, R"({"status":true,"data":{"id":"77"},"new_token":{"token":"tok-next-2","timeout":"2099-01-01 00:00:00"}})");
    TRestAPI api("bar", "key-st", "dev-st", "BAR", "2.0");
    int id = 0;
    ASSERT_TRUE(api.CreateStockTaking(5, id));
    EXPECT_EQ(id, 77);
    TJson values = TJson::parse(R"([{"12":3.5,"15":0},{"20":"1"}])");
    ASSERT_TRUE(api.SendStockTakingValues(id, &values));
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held-1/stockTaking");
    EXPECT_EQ(requests[0].Form, (TForm{{"user_id", "5"}}));
    // Both values from the first answer are used here: the new token replaces tok-held-1 and the
    // id 77 ends the path.
    EXPECT_EQ(requests[1].Path, "/api/v1/tok-next-2/stockTaking/77");
    // The objects of the array are flattened into one form in their order, and 3.5 keeps its
    // decimal point here.
    EXPECT_EQ(requests[1].Form, (TForm{{"items[12]", "3.5"}, {"items[15]", "0"}, {"items[20]", "1"}}));
}

TEST_F(StockTakingTest, StockListIsPassedOnUnchanged) {
    const std::string refused = R"({"status":false,"error_info":{"message":"no","code":"5"}})";
    Cloud.Answer(200, refused);
    TRestAPI api("bar", "key-st", "dev-st", "BAR", "2.0");
    EXPECT_EQ(api.GetStockTakingResponse(), refused);
    EXPECT_EQ(GetTokens().GetToken("dev-st"), "tok-held-1");  // a refused list leaves the token
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "GET");
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held-1/warehouse");
    EXPECT_EQ(requests[0].Query, "sv=" + FileVersionSimple() + "&av=2.0");
}

TEST_F(StockTakingTest, FailuresSendNothingFurther) {
    // A refused creation leaves the id and hides the token.
    Cloud.Answer(200, R"({"status":false,"error_info":{"message":"no","code":"1002"}})");
    TRestAPI api("bar", "key-st", "dev-st", "BAR", "2.0");
    api.DisplayError = false;
    int id = 9;
    EXPECT_FALSE(api.CreateStockTaking(1, id));
    // The 9 set beforehand would show any write to the id on failure.
    EXPECT_EQ(id, 9);
    EXPECT_EQ(GetTokens().GetToken("dev-st"), "");

    // Offline: no request at all.
    Cloud.ClearRequests();
    SetOnline(false);
    EXPECT_FALSE(api.CreateStockTaking(1, id));
    EXPECT_EQ(api.GetStockTakingResponse(), "");
    EXPECT_EQ(Cloud.RequestCount(), 0u);
}
