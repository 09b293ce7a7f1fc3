#include "api/ServerApi.h"
#include "app/ServerHost.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "cloud/SyncClasses.h"
#include "store/ClientsClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

// Qt keeps references to argc and argv and allows one application object per process, so they are
// static and the first test's object serves the later ones.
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
        // Zero stands for never synchronised, so a full run is due in each test until it saves
        // another time.
        SyncRecord().LastSynchronize = 0;
        SyncRecord().FirstSynchronize = false;
        // Zero makes the terminal look long quiet, which the synchronisation tick needs before it
        // starts a run.
        ServerAPI().LastActivity = 0;
        Select("sync-main");
    }
    // Waits for the run and the online checks first, because they may still read the clock or use
    // a connection. The connections are closed while the restaurant scope is still in force.
    void TearDown() override {
        FinishSync();
        FinishOnlineChecks();
        SetClockForTesting(nullptr);
        ServerAPI().ClearLastClients();
        CloseAllConnections();
        Scope.reset();
        unsetenv("QUELMAR_INI");
    }
    // The test works for the restaurant aHash, whose terminal (stored in its file) spoke last.
    void Select(const std::string& aHash) {
        // The old scope ends before the new one is built, so the two never overlap.
        Scope.reset();
        Scope.emplace(aHash);
        const TJson terminal = TJson::parse(R"({"api_login":"bar","api_app_key":"key-sync","device_id":"dev-sync",)"
                                            R"("application_type":"BAR","app_ver":"2.0"})");
        // The terminal is both announced as the last client and saved under aHash, so the memory
        // and the restaurant's file agree.
        ServerAPI().ClearLastClients();
        ServerAPI().AssignLastClient(terminal);
        TClient stored;
        stored.Assign(terminal);
        stored.Restaurant().Hash = aHash;
        ASSERT_TRUE(stored.Save());
    }
    // A login is a POST to the bare /api/v1. Later calls carry the token in their path and so do
    // not match.
    size_t Logins() {
        size_t n = 0;
        for (const auto& r : Cloud.Requests())
            if (r.Method == "POST" && r.Path == "/api/v1") ++n;
        return n;
    }

    TTempFolder Dir;
    TCloudStandIn Cloud;
    // The installed clock reads this member, so time stands still unless a test assigns it.
    TDateTime Clock = 0;
    // Optional, so that Select can change the restaurant in the middle of a test and TearDown can
    // end the scope before the other members go.
    std::optional<TRestaurantScope> Scope;
};

}  // namespace

TEST_F(SchedulingTest, SynchronisationIsDueAfterTheInterval) {
    EXPECT_TRUE(IsTimeToSynchronize());  // never synchronised
    // SetUp sets the interval to 60 minutes: 59 minutes after the last run is too early, 61 is
    // due.
    SyncRecord().SaveLastSynchronize(Clock - MinutesSpan(59));
    EXPECT_FALSE(IsTimeToSynchronize());
    SyncRecord().SaveLastSynchronize(Clock - MinutesSpan(61));
    EXPECT_TRUE(IsTimeToSynchronize());
}

TEST_F(SchedulingTest, OneRunAtATimeAndTheButtonStartsNoSecond) {
    SetOnline(true);
    std::atomic<bool> release{false};
    Cloud.SetHandler([&release](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
        // Holding the login keeps the run at its start, so the checks below meet it while it is in
        // progress.
        if (aRequest.Method == "POST")
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        aResponse.set_content(R"({"status":true,"new_token":{"token":"tok-sync-1","timeout":"2099-01-01 00:00:00"}})",
                              "application/json");
    });
    TServerHost host(TTransportConfig{});
    host.TimerSyncTimer();  // a known terminal, quiet, due: a run starts
    // The run works on another thread, so the test polls for its login. The limit uses the real
    // steady clock because the test clock does not move.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Logins() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Logins(), 1u);
    EXPECT_FALSE(CanRunSync());
    host.SynchronizeClick();
    // Put back to 0 so that recent activity cannot be what stops the tick; the run in progress has
    // to stop it.
    ServerAPI().LastActivity = 0;
    host.TimerSyncTimer();
    EXPECT_FALSE(CanRunSync());
    release = true;
    // Waits for the run to end. Before that the flags and the request list could still change.
    FinishSync();
    EXPECT_TRUE(CanRunSync());
    EXPECT_TRUE(SyncRecord().FirstSynchronize);
    // An exact comparison works because the run takes its time from the test clock, which has not
    // moved.
    EXPECT_EQ(SyncRecord().LastSynchronize.load(), Clock);
    // The catalogue was asked for once: one run only.
    size_t users = 0;
    // The token stands in the middle of the path, so the request is found by a part of it.
    for (const auto& r : Cloud.Requests())
        if (r.Path.find("/users/BAR") != std::string::npos) ++users;
    EXPECT_EQ(users, 1u);
}

TEST_F(SchedulingTest, OfflineRefusesTheRunAndChecksTheCloudEveryFifteenSeconds) {
    SetOnline(false);
    Cloud.Answer(200, R"({"status":false})");  // the cloud answers but the ping fails: still offline
    TServerHost host(TTransportConfig{});
    std::vector<int> checkedAt;
    // Each pass is one simulated second with one tick. Waiting for the check inside the pass makes
    // its request count for that second and not for a later one.
    for (int second = 0; second < 60; ++second) {
        Clock = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, second, 0);
        size_t before = Cloud.RequestCount();
        host.TimerSyncTimer();
        FinishOnlineChecks();
        if (Cloud.RequestCount() > before) checkedAt.push_back(second);
    }
    // The first tick checks at once, the next check comes when 15 seconds have passed, so a minute
    // holds four.
    EXPECT_EQ(checkedAt, (std::vector<int>{0, 15, 30, 45}));
    // Nothing but pings went out: no login and no catalogue while offline.
    for (const auto& r : Cloud.Requests()) EXPECT_EQ(r.Path, "/api/v1/ping");
    EXPECT_TRUE(CanRunSync());
}

TEST_F(SchedulingTest, InvalidKeyFailsEveryStepAndDeletesNothing) {
    SetOnline(true);
    // A restaurant of its own, so that the inserted user is the only row in the table.
    Select("sync-keep");
    GetConnection()->Execute("INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (?, ?, ?, ?, ?)",
                             {7, "Jana", "", 1234, 0});
    auto before = GetConnection()->Query("SELECT COUNT(*) AS n FROM `users`");
    ASSERT_EQ(before->FieldByName("n").AsInteger(), 1);
    // Lets go of the query result before the run works with the same database.
    before.reset();
    Cloud.Answer(200, R"({"status":false,"error_info":{"message":"Bad login","code":"1002"}})");
    TRestAPI api("bar", "bad-key", "dev-bad", "BAR", "2.0");
    api.DisplayError = false;
    // The run reports true although the cloud refused every request, so the result does not show
    // that data arrived. The row count below is the real check.
    EXPECT_TRUE(api.SynchronizeData());
    auto rows = GetConnection()->Query("SELECT COUNT(*) AS n FROM `users`");
    EXPECT_EQ(rows->FieldByName("n").AsInteger(), 1);
}

namespace {

const char* const ValidTerminal =
    R"({"api_login":"bar","api_app_key":"key-sync","device_id":"dev-sync","application_type":"BAR","app_ver":"2.0"})";
// The answer hands out tok-tick, the token the tests store beforehand, so the paths keep one
// prefix from the first request to the last.
const char* const AcceptedWithToken = R"({"status":true,"new_token":{"token":"tok-tick","timeout":"2099-01-01 00:00:00"}})";

// The paths the stand-in saw below the token, in order.
std::vector<std::string> Endpoints(const std::vector<TRecordedRequest>& aRequests) {
    std::vector<std::string> paths;
    for (const auto& r : aRequests) {
        // Searching backwards from position 0 matches only at the start.
        // "/api/v1/tok-tick/tables/bar" becomes "tables/bar", while a login's "/api/v1" stays
        // whole and would show up in a comparison.
        const std::string prefix = "/api/v1/tok-tick/";
        paths.push_back(r.Path.rfind(prefix, 0) == 0 ? r.Path.substr(prefix.size()) : r.Path);
    }
    return paths;
}

}  // namespace

TEST_F(SchedulingTest, UploadTickDoesNothingOfflineOrWithoutValidCredentials) {
    struct TCase {
        const char* Name;
        bool Online;
        const char* Terminal;
    };
    // Each case breaks one condition and keeps the others, except the last, which has no terminal
    // data at all.
    const std::vector<TCase> cases = {
        {"offline", false, ValidTerminal},
        {"not a bar terminal", true,
         R"({"api_login":"bar","api_app_key":"key-sync","device_id":"dev-sync","application_type":"POS"})"},
        {"no application key", true, R"({"api_login":"bar","device_id":"dev-sync","application_type":"BAR"})"},
        {"no terminal has spoken", true, "{}"},
    };
    Select("sync-idle");
    SetLocalSeting("SendOpenedTablesToApiInterval", 1);  // a tick that runs always posts the open desks
    // Times count in days, so the token is valid until a day after the test clock and the tick
    // needs no login.
    GetTokens().AddToken("dev-sync", "tok-tick", Clock + 1);
    Cloud.Answer(200, AcceptedWithToken);
    TServerHost host(TTransportConfig{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetOnline(c.Online);
        ServerAPI().AssignLastClient(TJson::parse(c.Terminal));
        host.TimerMinuteTimer();
        EXPECT_EQ(Cloud.RequestCount(), 0u);
        EXPECT_EQ(host.TimerIteratorCount, 0);
    }
    // The same tick with a valid terminal online does upload.
    SetOnline(true);
    // Without this counter-check the zeros above could also come from a wrong setup. Only the open
    // desks go out because sync-idle has no pending data.
    ServerAPI().AssignLastClient(TJson::parse(ValidTerminal));
    host.TimerMinuteTimer();
    EXPECT_EQ(Endpoints(Cloud.Requests()), (std::vector<std::string>{"tables/bar"}));
    GetConnection()->Disconnect();
}

TEST_F(SchedulingTest, UploadTickSendsThePendingDataAndEveryNthTickTheOpenDesks) {
    SetOnline(true);
    GetTokens().AddToken("dev-sync", "tok-tick", Clock + 1);
    Select("sync-tick");
    TMyConnection& db = *GetConnection();
    // One pending row for each kind of upload: stock, timeline and closure.
    ASSERT_TRUE(db.Execute("INSERT INTO warehouse (id_product, count) VALUES (100, 2)"));
    ASSERT_TRUE(db.Execute("INSERT INTO timeline (action, user_id, created) VALUES ('CloseDesk', 1, '2026-12-14 09:00:00')"));
    // The zero date in synced_at marks a closure that was not sent yet.
    ASSERT_TRUE(db.Execute("INSERT INTO closures (id_user, sum_complete, synced_at, created_at) "
                           "VALUES (1, 100, '0000-00-00 00:00:00', '2026-12-14 09:00:00')"));
    SetLocalSeting("SendOpenedTablesToApiInterval", 3);
    Cloud.Answer(200, AcceptedWithToken);
    TServerHost host(TTransportConfig{});

    // The first tick brings the counter to 1 of 3, so it sends the pending rows in a fixed order
    // and no open desks.
    host.TimerMinuteTimer();
    EXPECT_EQ(Endpoints(Cloud.Requests()),
              (std::vector<std::string>{"warehouse/decrease-stock", "deadline-shift/bar", "timeline/create"}));
    EXPECT_EQ(host.TimerIteratorCount, 1);

    // Ticks while offline do not count: the open desks go on the third and sixth tick that ran.
    const std::vector<bool> online = {true, false, true, true, true, true};
    std::vector<int> desksAt;
    for (size_t i = 0; i < online.size(); ++i) {
        SetOnline(online[i]);
        Cloud.ClearRequests();
        host.TimerMinuteTimer();
        auto paths = Endpoints(Cloud.Requests());
        // One tick ran before the loop and i starts at 0, so i + 2 is the number of the tick,
        // offline ones included.
        if (std::find(paths.begin(), paths.end(), "tables/bar") != paths.end()) desksAt.push_back(int(i) + 2);
        if (online[i]) {
            EXPECT_EQ(paths.front(), "warehouse/decrease-stock");  // stock first, open desks last
        } else {
            EXPECT_TRUE(paths.empty());
        }
    }
    // Tick 2 brings the counter to 2, tick 3 is offline and leaves it, tick 4 reaches 3, sends the
    // desks and returns it to 0. Ticks 5 and 6 count again and tick 7 sends.
    EXPECT_EQ(desksAt, (std::vector<int>{4, 7}));
    EXPECT_EQ(host.TimerIteratorCount, 0);

    // Switched off, the open desks are not sent, yet the counter still returns to 0.
    SetLocalSeting("SendOpenedTablesToApi", false);
    Cloud.ClearRequests();
    // The counter starts this round at 0, so three ticks make one whole interval: 1, 2 and back to
    // 0.
    for (int i = 0; i < 3; ++i) host.TimerMinuteTimer();
    auto paths = Endpoints(Cloud.Requests());
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "tables/bar"), 0);
    EXPECT_EQ(host.TimerIteratorCount, 0);
    db.Disconnect();
}

TEST_F(SchedulingTest, SynchronisationTickResendsQueuedKitchenTickets) {
    SetOnline(true);
    SyncRecord().SaveLastSynchronize(Clock);  // no full run due
    GetTokens().AddToken("dev-sync", "tok-tick", Clock + 1);
    std::filesystem::create_directories(KitchenQueueFolder());
    // Each file in the queue folder is one ticket. This one holds a form field as name=value, with
    // ORDER as the name and the JSON as its value.
    const std::string ticket = KitchenQueueFolder() + "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    {
        std::ofstream out(ticket);
        out << R"(ORDER={"order":{"internal_id":"-1","is_production":"true"}})" << "\n";
    }
    Cloud.Answer(200, AcceptedWithToken);
    TServerHost host(TTransportConfig{});
    host.TimerSyncTimer();
    // The tick only starts the resend as a job, so the test waits for it before it reads the
    // requests.
    Jobs().Wait({KitchenResendKind, ""});
    auto requests = Cloud.Requests();
    // One request in all: the stored token saves the login, and no catalogue is asked for.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-tick/orders/bar");
    EXPECT_EQ(requests[0].Form.at(0).first, "ORDER");
    // The file goes once the cloud has accepted the ticket, so the next tick does not send it
    // again.
    EXPECT_FALSE(std::filesystem::exists(ticket));
    EXPECT_TRUE(CanRunSync());  // and no full run was started
}

TEST_F(SchedulingTest, UploadTickAndFullRunSendThePendingOrders) {
    SetOnline(true);
    Select("sync-orders");
    // Saves an order marked offline, which makes it pending for upload, and returns its database
    // id.
    auto addOrder = [](int aNumber) {
        TDataOrder order;
        order.Number = aNumber;
        order.Typ = OrderType_Normal;
        order.PaymentMethod = PaymentMethod_Cash;
        order.SyncType = SyncType_Offline;
        order.UUID = "sched-" + std::to_string(aNumber);
        // The lambda returns a value, so it needs EXPECT: a failing ASSERT returns without one and
        // would not compile here.
        EXPECT_TRUE(order.Save());
        return order.ID;
    };
    // Gives 0 until the order is marked synced, so one comparison checks both the mark and the
    // cloud's id.
    auto quelmarId = [](int aID) {
        TDataOrder order;
        order.GetDataOfID(aID);
        return order.Synced ? order.IDInQuelmar : 0;
    };
    // Logins name this restaurant; orders are accepted with id 500 + their number.
    Cloud.SetHandler([](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
        // Either empty or a fragment ending in a comma, so the answer put together below stays
        // valid JSON in both cases.
        std::string data;
        if (aRequest.Path == "/api/v1")
            data =
                R"("data":{"restaurant":{"restaurant_hash":"sync-orders","name":"N","city":"C","street":"S",)"
                R"("phone":"1","www":"w","zip":"1","default_currency_id":"1"}},)";
        if (aRequest.Path.find("/orders/bar") != std::string::npos) {
            TJson order = TJson::parse(aRequest.Form.at(0).second);
            // The id is made from the order's own internal_id: "1" gives "501", "2" gives "502".
            // An answer stored with the wrong order would therefore show.
            data = R"("data":{"order":{"quelmar_id":")" +
                   std::to_string(500 + std::stoi(order["order"]["internal_id"].get<std::string>())) +
                   R"("}},)";
        }
        aResponse.set_content(R"({"status":true,)" + data +
                                  R"("new_token":{"token":"tok-sync","timeout":"2099-01-01 00:00:00"}})",
                              "application/json");
    });

    const int first = addOrder(1);
    ASSERT_TRUE(
        GetConnection()->Execute("INSERT INTO closures (id_user, sum_complete, synced_at, created_at) "
                                 "VALUES (1, 100, '0000-00-00 00:00:00', '2026-12-14 09:00:00')"));
    TServerHost host(TTransportConfig{});
    // SetUp cleared the tokens, so this tick has to log in before it can upload.
    host.TimerMinuteTimer();
    EXPECT_EQ(quelmarId(first), 501);
    // The orders go before the closures, which wait for them.
    std::vector<std::string> uploads;
    // Keeps the paths that end in one of the two endpoints, whatever token precedes them. The size
    // is compared first because the subtraction is unsigned and would wrap for a shorter path.
    for (const auto& r : Cloud.Requests())
        for (const char* path : {"orders/bar", "deadline-shift/bar"})
            if (r.Path.size() > std::strlen(path) &&
                r.Path.compare(r.Path.size() - std::strlen(path), std::string::npos, path) == 0)
                uploads.push_back(path);
    EXPECT_EQ(uploads, (std::vector<std::string>{"orders/bar", "deadline-shift/bar"}));

    const int second = addOrder(2);
    TRestAPI api("bar", "key-sync", "dev-sync", "BAR", "2.0");
    api.DisplayError = false;
    // The second order was added after the tick, so only this full run can have sent it.
    EXPECT_TRUE(api.SynchronizeData());
    EXPECT_EQ(quelmarId(second), 502);
}
