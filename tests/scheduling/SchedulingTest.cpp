#include "cloud/ApiClasses.h"
#include "cloud/SyncClasses.h"
#include "host/OnlineState.h"
#include "host/ServerHost.h"
#include "host/Settings.h"
#include "protocol/ServerApi.h"
#include "store/ClientsClasses.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class SchedulingTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        SetLocalSeting("API_URL", Cloud.BaseUrl());
        SetLocalSeting("AppDir", Dir.File("data"));
        SetLocalSeting("MaxTimeToSynchronize", 60);
        std::filesystem::create_directories(Dir.File("data"));
        GetTokens().Clear();
        Clock = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0);
        SetClockForTesting([this] { return Clock; });
        ServerAPI().LastSynchronize = 0;
        ServerAPI().FirstSynchronize = false;
        ServerAPI().LastActivity = 0;
        TClient& client = ServerAPI().LastClient();
        client.Assign(TJson::parse(R"({"api_login":"bar","api_app_key":"key-sync","device_id":"dev-sync",)"
                                   R"("application_type":"BAR","app_ver":"2.0"})"));
    }
    void TearDown() override {
        FinishSync();
        FinishOnlineChecks();
        SetClockForTesting(nullptr);
        ServerAPI().LastClient().Assign(TJson::object());
        unsetenv("QUELMAR_INI");
    }
    size_t Logins() {
        size_t n = 0;
        for (const auto& r : Cloud.Requests())
            if (r.Method == "POST" && r.Path == "/api/v1") ++n;
        return n;
    }

    TTempFolder Dir;
    TCloudStandIn Cloud;
    TDateTime Clock = 0;
};

}  // namespace

TEST_F(SchedulingTest, SynchronisationIsDueAfterTheInterval) {
    EXPECT_TRUE(IsTimeToSynchronize());  // never synchronised
    ServerAPI().SaveLastSynchronize(Clock - MinutesSpan(59));
    EXPECT_FALSE(IsTimeToSynchronize());
    ServerAPI().SaveLastSynchronize(Clock - MinutesSpan(61));
    EXPECT_TRUE(IsTimeToSynchronize());
}

TEST_F(SchedulingTest, OneRunAtATimeAndTheButtonStartsNoSecond) {
    SetOnline(true);
    std::atomic<bool> release{false};
    Cloud.SetHandler([&release](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
        if (aRequest.Method == "POST")
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        aResponse.set_content(R"({"status":true,"new_token":{"token":"tok-sync-1","timeout":"2099-01-01 00:00:00"}})",
                              "application/json");
    });
    TServerHost host(TTransportConfig{});
    host.TimerSyncTimer();  // a known terminal, quiet, due: a run starts
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Logins() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Logins(), 1u);
    EXPECT_FALSE(CanRunSync());
    host.SynchronizeClick();
    ServerAPI().LastActivity = 0;
    host.TimerSyncTimer();
    EXPECT_FALSE(CanRunSync());
    release = true;
    FinishSync();
    EXPECT_TRUE(CanRunSync());
    EXPECT_TRUE(ServerAPI().FirstSynchronize);
    EXPECT_EQ(ServerAPI().LastSynchronize.load(), Clock);
    // The catalogue was asked for once: one run only.
    size_t users = 0;
    for (const auto& r : Cloud.Requests())
        if (r.Path.find("/users/BAR") != std::string::npos) ++users;
    EXPECT_EQ(users, 1u);
}

TEST_F(SchedulingTest, OfflineRefusesTheRunAndChecksTheCloudEveryFifteenSeconds) {
    SetOnline(false);
    Cloud.Answer(200, R"({"status":false})");  // the cloud answers but the ping fails: still offline
    TServerHost host(TTransportConfig{});
    std::vector<int> checkedAt;
    for (int second = 0; second < 60; ++second) {
        Clock = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, second, 0);
        size_t before = Cloud.RequestCount();
        host.TimerSyncTimer();
        FinishOnlineChecks();
        if (Cloud.RequestCount() > before) checkedAt.push_back(second);
    }
    EXPECT_EQ(checkedAt, (std::vector<int>{0, 15, 30, 45}));
    for (const auto& r : Cloud.Requests()) EXPECT_EQ(r.Path, "/api/v1/ping");
    EXPECT_TRUE(CanRunSync());
}

TEST_F(SchedulingTest, InvalidKeyFailsEveryStepAndDeletesNothing) {
    SetOnline(true);
    GetConnection()->SetDatabaseHash("sync-keep");
    GetConnection()->Execute("INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (?, ?, ?, ?, ?)",
                             {7, "Jana", "", 1234, 0});
    auto before = GetConnection()->Query("SELECT COUNT(*) AS n FROM `users`");
    ASSERT_EQ(before->FieldByName("n").AsInteger(), 1);
    before.reset();
    Cloud.Answer(200, R"({"status":false,"error_info":{"message":"Bad login","code":"1002"}})");
    TRestAPI api("bar", "bad-key", "dev-bad", "BAR", "2.0");
    api.DisplayError = false;
    EXPECT_TRUE(api.SynchronizeData());
    auto rows = GetConnection()->Query("SELECT COUNT(*) AS n FROM `users`");
    EXPECT_EQ(rows->FieldByName("n").AsInteger(), 1);
}
