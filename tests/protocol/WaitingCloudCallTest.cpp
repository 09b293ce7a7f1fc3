// A request that waits on the cloud holds up only its own connection: the requests sent behind it
// on that connection are answered after it, in their order; other terminals are served meanwhile.
#include "support/RestaurantTest.h"

#include "base/CodePage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class WaitingCloudCallTest : public TRestaurantTest {
  public:
    WaitingCloudCallTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    void SetUp() override {
        TRestaurantTest::SetUp();
        // Every cloud call waits until the test releases it.
        StandIn->SetHandler([this](const TRecordedRequest&, httplib::Response& aResponse) {
            std::unique_lock<std::mutex> lock(FMutex);
            ++FArrived;
            FChanged.notify_all();
            FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FReleased; });
            aResponse.set_content(R"({"status":true,"data":[{"id":"1","name":"Sklad"}]})", "application/json");
        });
    }
    void TearDown() override {
        Release();
        TRestaurantTest::TearDown();
    }

    bool WaitArrived(int aCount) {
        std::unique_lock<std::mutex> lock(FMutex);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FArrived >= aCount; });
    }
    void Release() {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FReleased = true;
        }
        FChanged.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FArrived = 0;
    bool FReleased = false;
};

TEST_F(WaitingCloudCallTest, LaterRequestsOfItsConnectionFollowItInOrder) {
    // The stock list waits on the cloud; a desk list follows it on the same connection at once, on
    // either channel.
    const std::string pipelined = RequestText("StockTakingList", TJson::object(), "stock-tcp") +
                                  RequestText("Desks", TJson::object(), "desks-tcp");
    Terminal->Send(pipelined);
    TWebSocketTerminal ws("127.0.0.6", Server->WebSocketPort);
    ws.SendText(RequestText("StockTakingList", TJson::object(), "stock-ws"));
    ws.SendText(RequestText("Desks", TJson::object(), "desks-ws"));
    ASSERT_TRUE(WaitArrived(2));

    TTcpTerminal other("127.0.0.4", Server->TcpPort);
    TJson desks = TJson::parse(other.Request(RequestText("Desks", TJson::object(), "other")));
    EXPECT_EQ(desks["request_uuid"], "other");
    EXPECT_TRUE(desks.contains("desks")) << desks.dump();
    EXPECT_FALSE(Terminal->TryReadObject(0).has_value());

    Release();
    const std::string channels[] = {"tcp", "ws"};
    for (const std::string& channel : channels) {
        SCOPED_TRACE(channel);
        TJson first = TJson::parse(channel == "tcp" ? AnsiToUtf8(Terminal->ReadObject()) : ws.ReceiveText());
        TJson second = TJson::parse(channel == "tcp" ? AnsiToUtf8(Terminal->ReadObject()) : ws.ReceiveText());
        EXPECT_EQ(first["request_uuid"], "stock-" + channel);
        EXPECT_EQ(first["data"][0]["name"], "Sklad") << first.dump();
        EXPECT_EQ(second["request_uuid"], "desks-" + channel);
        EXPECT_TRUE(second.contains("desks")) << second.dump();
    }
}

// A terminal not stored yet is checked by a cloud login, which the others do not wait for.
TEST_F(WaitingCloudCallTest, ARegistrationWaitingForTheCloudHoldsUpNoOtherTerminal) {
    Terminal->Send(RequestText("RegisterClient", {{"device_id", "BAR-09"}}, "register"));
    ASSERT_TRUE(WaitArrived(1));
    TTcpTerminal other("127.0.0.4", Server->TcpPort);
    TJson desks = TJson::parse(other.Request(RequestText("Desks", TJson::object(), "other")));
    EXPECT_EQ(desks["request_uuid"], "other");
    EXPECT_FALSE(Terminal->TryReadObject(0).has_value());

    Release();
    TJson registered = TJson::parse(AnsiToUtf8(Terminal->ReadObject()));
    EXPECT_EQ(registered["request_uuid"], "register");
}
