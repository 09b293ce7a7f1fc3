// The order upload against the cloud stand-in process when the cloud goes away in the middle of a
// batch and comes back: every order reaches it once, and the local acknowledgements match it.
#include "base/DateTime.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "support/CloudSimProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// Runs the real upload against a separate cloud process that a test can kill and start again.
// Settings, registry and data live in a temporary folder, so a run leaves the machine's own
// configuration alone.
class OrdersUploadResilience : public ::testing::Test {
  protected:
    // The environment variables come before the first settings call, so the settings code already
    // finds the temporary paths.
    void SetUp() override {
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        setenv("QUELMAR_REGISTRY", Dir.File("registry.ini").c_str(), 1);
        SetLocalSeting("AppDir", Dir.File("data"));
        // The value is itself the name of a setting: StartSim stores the address of the running
        // process under API_DEV_URL.
        SetLocalSeting("api_host", "API_DEV_URL");
        GetTokens().Clear();
        // The stand-in's demo restaurant.
        Scope.emplace("quelmar-demo");
        SetRestaurant(TDataRestaurant());
    }
    // The connections are closed while the restaurant scope still stands and before the temporary
    // folder goes away with the fixture.
    void TearDown() override {
        CloseAllConnections();
        Scope.reset();
        GetTokens().Clear();
        unsetenv("QUELMAR_INI");
        unsetenv("QUELMAR_REGISTRY");
    }

    // The demo restaurant's terminal of the stand-in.
    static void Upload() {
        // The upload also runs on a thread of its own, so it opens its own restaurant scope there
        // instead of relying on the fixture's.
        TRestaurantScope scope("quelmar-demo");
        TRestAPI api("demo", "demo-app-key", "BAR-01", "BAR", "2.0");
        api.DisplayError = false;
        api.SendOrders();
    }
    // Reads the local database, so it tells what this side believes was acknowledged, whatever the
    // cloud has stored.
    static int Pending() {
        auto rows = GetConnection()->Query("SELECT COUNT(*) FROM orders WHERE synced <> '1'");
        return rows->Field(0).AsInteger();
    }
    // Talks to the process directly, outside the upload code. A failed connection, another status
    // or a body that is not JSON gives a discarded value rather than an exception, so callers test
    // is_object or is_array first.
    static TJson Control(const TCloudSimProcess& aSim, const std::string& aMethod, const std::string& aPath,
                         const std::string& aBody = "") {
        httplib::Client client(aSim.Host(), aSim.Port());
        client.set_read_timeout(10, 0);
        httplib::Result r = aMethod == "GET" ? client.Get(aPath.c_str())
                                             : client.Post(aPath.c_str(), aBody, "application/json");
        if (!r || r->status != 200) return TJson(TJson::value_t::discarded);
        return TJson::parse(r->body, nullptr, false);
    }
    static std::unique_ptr<TCloudSimProcess> StartSim(const std::string& aState) {
        auto sim = std::make_unique<TCloudSimProcess>(std::vector<std::string>{"--state", aState});
        // Set again on each start, since a restarted process may listen at another address.
        SetLocalSeting("API_DEV_URL", sim->BaseUrl());
        return sim;
    }

    // Declared before Scope and therefore destroyed after it.
    TTempFolder Dir{"quelmar-orders-sim-"};
    std::optional<TRestaurantScope> Scope;
};

} // namespace

TEST_F(OrdersUploadResilience, CloudKilledInTheMiddleOfABatchGetsEveryOrderOnce) {
    const int orderCount = 7;
    std::map<std::string, int> idOfUuid;
    for (int n = 1; n <= orderCount; ++n) {
        TDataOrder order;
        order.Number = n;
        order.Typ = OrderType_Normal;
        order.PaymentMethod = PaymentMethod_Cash;
        order.SyncType = SyncType_Offline;
        order.UUID = "5e1f-order-" + std::to_string(n);
        order.DateTimeLocal = Now() - n * SecondsSpan(60);
        order.CreatedAt = order.DateTimeLocal;
        ASSERT_TRUE(order.Save());
        ASSERT_TRUE(GetConnection()->Execute(
            "INSERT INTO orders_items (id_order, id_product, name, price, vat, vat_type, count) "
            "VALUES (?, 1, 'Pivo', 45, 21, 'FULL', ?)",
            {order.ID, n}));
        // Ties the key the cloud reports to the local row, for the comparison at the end.
        idOfUuid[order.UUID.str()] = order.ID;
    }

    const std::string state = Dir.File("sim-state");
    std::unique_ptr<TCloudSimProcess> sim = StartSim(state);
    // The delay stretches the batch, so the polling below can catch it between the second and the
    // fifth order.
    ASSERT_TRUE(Control(*sim, "POST", "/sim/fault", R"({"delay_ms":400})").is_object());
    TRestAPI ping;
    ping.DisplayError = false;
    // Sets the shared online state first, because an upload that finds the server offline posts
    // nothing.
    ASSERT_TRUE(ping.CheckOnline());

    // Ended while the batch of five is under way, after two orders arrived.
    std::thread upload(Upload);
    size_t received = 0;
    // The limit turns a stuck upload into a failed check after 30 seconds instead of a test that
    // hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (received < 2 && std::chrono::steady_clock::now() < deadline) {
        TJson orders = Control(*sim, "GET", "/sim/received/orders");
        // A failed poll keeps the last known number instead of setting it back to zero.
        if (orders.is_array()) received = orders.size();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sim->Kill();
    // Joined before the ASSERT below: leaving the test with a thread still joinable would end the
    // whole process.
    upload.join();
    ASSERT_GE(received, 2u);
    EXPECT_FALSE(IsOnline());
    // With seven orders the bounds are 2 and 5: the batch can acknowledge at most five, and at
    // least two are expected to be acknowledged.
    EXPECT_GE(Pending(), orderCount - 5);
    EXPECT_LE(Pending(), orderCount - 2);

    // Back with what it had stored; the uploads go on until nothing is pending.
    sim = StartSim(state);
    // The broken batch left the state offline, so it has to be checked again or the uploads below
    // would do nothing.
    ASSERT_TRUE(ping.CheckOnline());
    // The cap on the rounds ends the loop even if an order never gets accepted; the check after it
    // then fails.
    for (int round = 0; round < 6 && Pending() > 0; ++round)
        Upload();
    EXPECT_EQ(Pending(), 0);

    TJson orders = Control(*sim, "GET", "/sim/received/orders");
    ASSERT_TRUE(orders.is_array());
    EXPECT_EQ(orders.size(), static_cast<size_t>(orderCount));
    std::set<std::string> seen;
    int uploads = 0;
    for (const TJson& record : orders) {
        uploads += record.value("uploads", 0);
        const std::string uuid = record.value("uuid", "");
        SCOPED_TRACE(uuid);
        EXPECT_TRUE(seen.insert(uuid).second) << "received twice";
        // Must come before the lookup below, since operator[] would quietly add an entry for an
        // unknown uuid.
        ASSERT_EQ(idOfUuid.count(uuid), 1u);
        TDataOrder order;
        order.GetDataOfID(idOfUuid[uuid]);
        EXPECT_TRUE(order.Synced);
        EXPECT_TRUE(IsDateTimeSet(order.QMSynced));
        EXPECT_EQ(std::to_string(order.IDInQuelmar), record.value("quelmar_id", ""));
        EXPECT_EQ(record.value("internal_id", ""), std::to_string(order.ID));
    }
    // The uuids are known and distinct by now, so equal sizes mean that no order was lost.
    EXPECT_EQ(seen.size(), idOfUuid.size());
    // Only an order whose answer was lost with the cloud may have been posted twice.
    EXPECT_LE(uploads, orderCount + 1);
}
