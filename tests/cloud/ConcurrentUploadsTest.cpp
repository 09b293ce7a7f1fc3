// The upload timer and the synchronisation run may start the same upload at the same moment; the
// rows still reach the cloud once.
#include "UploadFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

struct TConcurrentCase {
    const char* Name;
    const char* Endpoint;
    const char* Rows; // what waits to be sent
    const char* Data; // the cloud's "data" on acceptance
    const char* Left; // counts what must be gone once sent
    std::function<void(TRestAPI&)> Upload;
};

TEST_F(UploadTest, TwoUploadsOfTheSameKindAtOnceSendTheRowsOnce) {
    const TConcurrentCase cases[] = {
        {"closure", "deadline-shift/bar",
         "INSERT INTO closures (id_user, sum_complete, synced_at, created_at) "
         "VALUES (1, 90, '0000-00-00 00:00:00', '2026-12-14 22:00:00')",
         "", "SELECT COUNT(*) FROM closures WHERE synced_at <= '1902'", [](TRestAPI& aApi) { aApi.SendClosures(); }},
        {"timeline", "timeline/create",
         "INSERT INTO timeline (id, action, user_id, created) VALUES (1, 'Otevřen stůl', 3, '2026-12-14 10:00:00')",
         R"({"ids":{"1":true}})", "SELECT COUNT(*) FROM timeline", [](TRestAPI& aApi) { aApi.SendTimeline(); }},
        {"stock", "warehouse/decrease-stock", "INSERT INTO warehouse (id_product, count) VALUES (100, 2)",
         R"({"updateResults":{"100":true}})", "SELECT COUNT(*) FROM warehouse",
         [](TRestAPI& aApi) { aApi.SendWarehouses(); }},
    };
    // Two uploads that start together, again and again: whichever selects the rows first sends them.
    constexpr int Attempts = 15;
    for (const TConcurrentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string accepted = Accepted(c.Data);
        Cloud.SetHandler([&](const TRecordedRequest& aRequest, httplib::Response& aResponse) {
            if (aRequest.Path.find(c.Endpoint) != std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            aResponse.set_content(accepted, "application/json");
        });
        Cloud.ClearRequests();
        for (int attempt = 0; attempt < Attempts; ++attempt) {
            ASSERT_TRUE(Db().Execute(c.Rows));
            std::atomic<bool> go{false};
            auto upload = [&] {
                TRestaurantScope scope(Scope->Hash());
                auto api = Api();
                while (!go) std::this_thread::yield();
                c.Upload(*api);
            };
            std::thread first(upload);
            std::thread second(upload);
            go = true;
            first.join();
            second.join();
            // What one upload left (the other was still busy) the next one sends.
            auto api = Api();
            c.Upload(*api);
            ASSERT_EQ(Count(c.Left), 0);
        }
        int sent = 0;
        for (const TRecordedRequest& r : Cloud.Requests()) sent += r.Path.find(c.Endpoint) != std::string::npos;
        EXPECT_EQ(sent, Attempts);
    }
}

} // namespace
