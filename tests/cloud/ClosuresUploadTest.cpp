// Till closings reach the cloud once all their orders have; an accepted closure takes its own
// orders, their items and discounts out of the local database in one transaction.
#include "UploadFixture.h"

#include "cloud/TerminalCloud.h"
#include "store/ClientsClasses.h"
#include "store/ClosuresClasses.h"

namespace {

class ClosuresUploadTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        // The lambda reads Clock at each call, so a test moves time forward by changing the
        // member.
        SetClockForTesting([this] { return Clock; });
    }
    void TearDown() override {
        // The clock function holds a pointer to this fixture and must be gone before the fixture
        // is destroyed.
        SetClockForTesting(nullptr);
        UploadTest::TearDown();
    }

    // Adds a closure and returns its row id. The zero date in synced_at marks it as still to be
    // sent. The sums differ from one another, so two swapped fields in the request would be
    // noticed.
    int AddClosure(const char* aSyncedAt = "0000-00-00 00:00:00") {
        return static_cast<int>(Db().ExecuteInsert(
            "INSERT INTO closures (id_user, sum_cash, sum_credit_card, sum_food_vouchers, sum_complete, sum_not_payed, "
            "sum_gratis, sum_delivery_normal, sum_delivery_takeaway, synced_at, created_at) "
            "VALUES (4, 200, 50.5, 0, 250.5, 99, 12, 240.5, 10, ?, '2026-12-13 22:00:00')",
            {aSyncedAt}));
    }
    // An order of the closure with one item and one discount of its own.
    void AddOrder(int aId, int aClosure, int aIDInQuelmar, const char* aQMSynced) {
        // aId is the local key that ties the item and the discount to the order. aIDInQuelmar is
        // the number the cloud knows the order by, and it is the one sent as "oid[]".
        ASSERT_TRUE(Db().Execute("INSERT INTO orders (id, id_closure, id_in_quelmar, qm_synced) VALUES (?, ?, ?, ?)",
                                 {aId, aClosure, aIDInQuelmar, aQMSynced}));
        ASSERT_TRUE(Db().Execute("INSERT INTO orders_items (id_desk, id_order, id_product, name, price, count) "
                                 "VALUES (0, ?, 100, 'Pivo', 45, 1)",
                                 {aId}));
        ASSERT_TRUE(Db().Execute("INSERT INTO discounts (id_desk, id_order, id_product, product_count, discount_type, "
                                 "discount, real_discount, created_by, updated_at) "
                                 "VALUES (0, ?, 0, 0, '$', 5, 5, 1, '2026-12-13 21:00:00')",
                                 {aId}));
    }
    // Gives the column's values sorted and joined by commas, such as "11,12", so one comparison
    // shows exactly which rows are left. Duplicates stay in. On an empty table group_concat gives
    // NULL, which IFNULL turns into "".
    static std::string Ids(const std::string& aTable, const std::string& aColumn) {
        auto rows = Db().Query("SELECT IFNULL(group_concat(" + aColumn + "), '') FROM (SELECT " + aColumn +
                               " FROM " + aTable + " ORDER BY " + aColumn + ")");
        return rows->Field(0).AsString();
    }
    static std::string SyncedAt(int aClosure) {
        auto rows = Db().Query("SELECT synced_at FROM closures WHERE id = ?", {aClosure});
        return rows->Field(0).AsString();
    }
    // Picks out the closure uploads, because logins and other requests are recorded in the same
    // list.
    std::vector<TRecordedRequest> ClosureRequests() const {
        std::vector<TRecordedRequest> found;
        for (auto& r : Cloud.Requests())
            if (r.Path.find("deadline-shift/bar") != std::string::npos) found.push_back(r);
        return found;
    }

    // Stands for 2026-12-14 09:30:00, the time expected in synced_at after an accepted upload.
    TDateTime Clock = EncodeDate(2026, 12, 14) + EncodeTime(9, 30, 0, 0);
};

const char* const Acknowledged = "2026-12-13 21:30:00";
// The zero date means "not yet" both in an order's qm_synced and in a closure's synced_at.
const char* const Waiting = "0000-00-00 00:00:00";

TEST_F(ClosuresUploadTest, OnlyCompleteClosuresGoAndOnlyTheirOwnOrdersVanish) {
    const int done = AddClosure();
    const int waiting = AddClosure();
    const int earlier = AddClosure("2026-12-01 08:00:00");  // accepted long ago; its orders stay
    AddOrder(11, done, 501, Acknowledged);
    AddOrder(12, done, 502, Acknowledged);
    AddOrder(21, waiting, 601, Acknowledged);
    // This one order, with no cloud number yet, holds back its whole closure, although order 21 is
    // ready.
    AddOrder(22, waiting, 0, Waiting);
    AddOrder(31, earlier, 701, Acknowledged);
    AddOrder(41, 0, 0, Waiting);  // the running shift
    // An item still on a table belongs to no order, so its id_order is 0. The purge must not take
    // it.
    ASSERT_TRUE(Db().Execute("INSERT INTO orders_items (id_desk, id_order, id_product, name, price, count) "
                             "VALUES (7, 0, 100, 'Na stole', 45, 1)"));
    Cloud.Answer(200, Accepted());

    auto api = Api();
    api->SendClosures();

    auto sent = ClosureRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Method, "POST");
    EXPECT_EQ(sent[0].Path, "/api/v1/tok-held/deadline-shift/bar");
    // Amounts use a decimal comma and drop empty decimals: 250.5 goes out as "250,5" and 200 as
    // "200". The field "oid[]" is repeated once per order, with the cloud's numbers 501 and 502
    // and not the local 11 and 12.
    EXPECT_EQ(sent[0].Form, (TForm{{"user_id", "4"},
                                   {"price", "250,5"},
                                   {"cash", "200"},
                                   {"card", "50,5"},
                                   {"ticket", "0"},
                                   {"not_payed", "99"},
                                   {"enterprise", "12"},
                                   {"delivery_normal", "240,5"},
                                   {"delivery_takeaway", "10"},
                                   {"oid[]", "501"},
                                   {"oid[]", "502"}}));

    EXPECT_EQ(SyncedAt(done), "2026-12-14 09:30:00");
    EXPECT_EQ(SyncedAt(waiting), Waiting);
    // Only 11 and 12 are gone. Order 31 stays although its closure was accepted, because the purge
    // is tied to the closure just sent and doesn't sweep older ones.
    EXPECT_EQ(Ids("orders", "id"), "21,22,31,41");
    EXPECT_EQ(Ids("orders_items", "id_order"), "0,21,22,31,41");
    EXPECT_EQ(Ids("discounts", "id_order"), "21,22,31,41");
    // The accepted answer brings a new token, which replaces "tok-held" for the device.
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");

    // Nothing is left to send until the waiting order is acknowledged.
    Cloud.ClearRequests();
    api->SendClosures();
    EXPECT_TRUE(ClosureRequests().empty());
    ASSERT_TRUE(Db().Execute("UPDATE orders SET qm_synced = ?, id_in_quelmar = 602 WHERE id = 22", {Acknowledged}));
    // Moves the clock from 09:30 to 09:35, so the second closure's stamp can be told from the
    // first.
    Clock += MinutesSpan(5);
    api->SendClosures();
    sent = ClosureRequests();
    ASSERT_EQ(sent.size(), 1u);
    // Nine fields with the user and the sums come first, so the order numbers start at index 9.
    EXPECT_EQ(sent[0].Form.at(9), (std::pair<std::string, std::string>{"oid[]", "601"}));
    EXPECT_EQ(sent[0].Form.at(10), (std::pair<std::string, std::string>{"oid[]", "602"}));
    EXPECT_EQ(SyncedAt(waiting), "2026-12-14 09:35:00");
    EXPECT_EQ(Ids("orders", "id"), "31,41");
}

TEST_F(ClosuresUploadTest, AnAnswerThatIsNoAcceptanceChangesNothing) {
    struct TCase {
        const char* Name;
        int Status;
        std::string Body;
    };
    // The server error carries a body that would otherwise be an acceptance, which shows that the
    // HTTP status decides first.
    const std::vector<TCase> cases = {
        {"refused", 200, Refused(1002)},
        {"status false without error", 200, R"({"status":false})"},
        {"server error", 500, Accepted()},
        {"not JSON", 200, "<html>maintenance</html>"},
    };
    const int closure = AddClosure();
    AddOrder(11, closure, 501, Acknowledged);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case ends with the token dropped and may end offline, so both are restored for the
        // next one. Adding 1 to Now() means one day.
        GetTokens().AddToken("dev-up", "tok-held", Now() + 1);
        SetOnline(true);
        Cloud.ClearRequests();
        Cloud.Answer(c.Status, c.Body);
        TDataClosure record;
        record.GetDataOfID(closure);
        auto api = Api();
        EXPECT_FALSE(api->SendClosure(record));
        // Exactly one upload: a refusal isn't followed by another try within the same call.
        EXPECT_EQ(ClosureRequests().size(), 1u);
        EXPECT_EQ(SyncedAt(closure), Waiting);
        EXPECT_EQ(Ids("orders", "id"), "11");
        EXPECT_EQ(Ids("orders_items", "id_order"), "11");
        EXPECT_EQ(Ids("discounts", "id_order"), "11");
        // Any answer that isn't an acceptance discards the held token, even when the trouble was a
        // server error or a page that isn't JSON.
        EXPECT_EQ(GetTokens().GetToken("dev-up"), "");
    }
}

TEST_F(ClosuresUploadTest, AFailureInThePurgeLeavesClosureAndOrdersAsTheyWere) {
    // Each step of the purge made to fail in turn: nothing of it may stay.
    const std::vector<std::string> failingSteps = {
        "BEFORE UPDATE ON closures",
        "BEFORE DELETE ON orders_items",
        "BEFORE DELETE ON discounts",
        "BEFORE DELETE ON orders",
    };
    const int closure = AddClosure();
    AddOrder(11, closure, 501, Acknowledged);
    AddOrder(12, closure, 502, Acknowledged);
    Cloud.Answer(200, Accepted());
    for (const auto& step : failingSteps) {
        SCOPED_TRACE(step);
        // RAISE(ABORT) makes the chosen statement fail as a real database error would. Since the
        // steps before it may already have succeeded, only a rollback of the whole transaction can
        // bring back all the rows checked below.
        ASSERT_TRUE(Db().Execute("CREATE TRIGGER fail_purge " + step + " BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        TDataClosure record;
        record.GetDataOfID(closure);
        auto api = Api();
        // The cloud accepts the closure, yet the result is false: success also requires the local
        // purge to be stored.
        EXPECT_FALSE(api->SendClosure(record));
        EXPECT_EQ(SyncedAt(closure), Waiting);
        EXPECT_EQ(Ids("orders", "id"), "11,12");
        EXPECT_EQ(Ids("orders_items", "id_order"), "11,12");
        EXPECT_EQ(Ids("discounts", "id_order"), "11,12");
        // The trigger's name is used again in the next round, and a trigger left in place would
        // also block the final upload.
        ASSERT_TRUE(Db().Execute("DROP TRIGGER fail_purge"));
        GetTokens().AddToken("dev-up", "tok-held", Now() + 1);
    }
    // The next upload finds the closure still pending and completes it.
    auto api = Api();
    // The closure is found again because the rollback also restored the zero date in synced_at.
    api->SendClosures();
    EXPECT_EQ(SyncedAt(closure), "2026-12-14 09:30:00");
    EXPECT_EQ(Ids("orders", "id"), "");
    EXPECT_EQ(Ids("orders_items", "id"), "");
    EXPECT_EQ(Ids("discounts", "id"), "");
}

TEST_F(ClosuresUploadTest, NothingIsSentOfflineOrWithoutToken) {
    const int closure = AddClosure();
    AddOrder(11, closure, 501, Acknowledged);
    SetOnline(false);
    Api()->SendClosures();
    EXPECT_EQ(Cloud.RequestCount(), 0u);

    // Online, no token held and the login refused: only the login went out.
    SetOnline(true);
    GetTokens().Clear();
    Cloud.Answer(200, Refused(1002));
    Api()->SendClosures();
    // A login goes to the bare base path. Any upload would have had a longer one, so this proves
    // that no closure data left.
    for (const auto& r : Cloud.Requests()) EXPECT_EQ(r.Path, "/api/v1");
    EXPECT_EQ(SyncedAt(closure), Waiting);
    EXPECT_EQ(Ids("orders", "id"), "11");
}

TEST_F(ClosuresUploadTest, ClosingTotalsReportedDirectly) {
    Cloud.Answer(200, Accepted());
    TClient client;
    // The device_id is the key under which the token is held, so this client uses the same token
    // as the other tests.
    client.Assign(TJson::parse(
        R"({"api_login":"bar","api_app_key":"key-up","device_id":"dev-up","application_type":"BAR","app_ver":"2.0"})"));
    // The arguments go out in the order of the fields below: user, total, cash, card, tickets,
    // unpaid, enterprise. The total matches its parts: 1000 + 200 + 34.5 = 1234.5. This call reads
    // no closure from the database, so the request has no delivery sums and no "oid[]" fields.
    EXPECT_TRUE(TTerminalCloud(client).CloseNewOrders(3, 1234.5L, 1000, 200, 34.5L, 0, 0));
    auto sent = ClosureRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Form, (TForm{{"user_id", "3"},
                                   {"price", "1234,5"},
                                   {"cash", "1000"},
                                   {"card", "200"},
                                   {"ticket", "34,5"},
                                   {"not_payed", "0"},
                                   {"enterprise", "0"}}));
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");
    Cloud.Answer(200, Refused());
    // A refusal has the same effect here as with SendClosure: the result is false and the token
    // just received is dropped.
    EXPECT_FALSE(TTerminalCloud(client).CloseNewOrders(3, 1, 1, 0, 0, 0, 0));
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "");
}

}  // namespace
