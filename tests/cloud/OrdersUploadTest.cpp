/*
 * Checks the upload of paid orders: which are picked and in what order, what the posted document
 * holds, and how the cloud's answer is written back. Orders are saved to the database, sent either
 * one by one with CloseOrder or in batches with SendOrders, then read again and compared with the
 * recorded requests. The fixture holds the clock still, so timestamps can be compared exactly.
 * Online state and token are shared with the upload code and change with the answers, so a test
 * that goes on after a failure must restore them or allow a login.
 */
#include "UploadFixture.h"

#include "base/Conversions.h"
#include "base/DateTime.h"
#include "cloud/TerminalCloud.h"
#include "store/ClientsClasses.h"
#include "store/DiscountsClasses.h"
#include "store/OrdersClasses.h"
#include "store/RestaurantClasses.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// A login answer for the restaurant of the selected database (a login selects its database).
std::string SelectedRestaurantLoginAnswer() {
    // The hash must be that of the open database: with another one the login would select a
    // different database and the test's orders would be out of reach.
    return R"({"status":true,"data":{"restaurant":{"restaurant_hash":")" + GetConnection()->Hash +
           R"(","name":"U Lípy","city":"Brno",)"
           R"("street":"Nová 1","phone":"1","www":"w","zip":"60200","default_currency_id":"1",)"
           R"("vat":{"FULL":"21","REDUCED":"15","REDUCED2":"10","REDUCED3":"12","NONE":"0"},)"
           R"("invoices":{"ico":"1","dic":"CZ1","is_vat_payer":true,"name":"L"},)"
           R"("eet":{"enabled":false,"hash":"h"}}},)"
           R"("new_token":{"token":"tok-login","timeout":"2099-01-01 00:00:00"}})";
}

// Adds a controllable clock and a neutral restaurant to the upload fixture, with helpers that
// write orders, read them back and script the cloud.
class OrdersUploadTest : public UploadTest {
  protected:
    void SetUp() override {
        UploadTest::SetUp();
        // The clock reads the member on each call, so a test moves time by assigning to Clock.
        SetClockForTesting([this] { return Clock; });
        SetRestaurant(TDataRestaurant());
    }
    void TearDown() override {
        // Goes first because the installed clock refers to this fixture and must not outlive it.
        SetClockForTesting(nullptr);
        // Undoes the restaurant of a test that switched EET on.
        SetRestaurant(TDataRestaurant());
        UploadTest::TearDown();
    }

    static TDateTime At(const std::string& aText) { return ISOStrToDateTime(aText); }

    // A paid order, not registered with EET and not in the cloud.
    static int AddOrder(int aNumber, const std::string& aTakeDate, const std::string& aLocal) {
        TDataOrder order;
        order.Number = aNumber;
        order.Typ = OrderType_Normal;
        order.Source = "BAR";
        order.PaymentMethod = PaymentMethod_Cash;
        order.SyncType = SyncType_Offline;
        order.UUID = "uuid-" + std::to_string(aNumber);
        order.TakeDate = At(aTakeDate);
        order.DateTimeLocal = At(aLocal);
        order.CreatedAt = At(aLocal);
        EXPECT_TRUE(order.Save());
        // Save gives the order its ID, which is also the internal_id in the posted document.
        return order.ID;
    }
    // Price, count and discounts are passed as text with a decimal point. The ASSERT leaves only
    // this helper, so after a failed insert the test is marked as failed but runs on.
    static void AddItem(int aOrder, int aProduct, const std::string& aName, const std::string& aPrice,
                        const std::string& aCount, const std::string& aDiscountType = "",
                        const std::string& aDiscount = "0", const std::string& aRealDiscount = "0",
                        int aDiscountBy = 0) {
        ASSERT_TRUE(Db().Execute(
            "INSERT INTO orders_items (id_order, id_product, name, price, vat, vat_type, count, "
            "discount_type, "
            "discount, real_discount, discount_created_by) VALUES (?, ?, ?, ?, 21, 'FULL', ?, ?, ?, ?, ?)",
            {aOrder, aProduct, aName, aPrice, aCount, aDiscountType, aDiscount, aRealDiscount, aDiscountBy}));
    }
    // Reads a new object from the database, so the checks see what was stored and not what the
    // upload left in the caller's object.
    static TDataOrder Stored(int aID) {
        TDataOrder order;
        order.GetDataOfID(aID);
        return order;
    }

    // The internal ids of the orders posted to "orders/bar", in order.
    std::vector<std::string> PostedOrders() const {
        // Refused orders are listed too, since this counts what was posted and not what was
        // accepted. Logins are skipped by their path.
        std::vector<std::string> ids;
        for (const auto& r : Cloud.Requests()) {
            if (r.Path.find("/orders/bar") == std::string::npos) continue;
            for (const auto& [name, value] : r.Form)
                if (name == "ORDER")
                    ids.push_back(TJson::parse(value)["order"]["internal_id"].get<std::string>());
        }
        return ids;
    }
    // Logs in on request; answers the orders with aAccept, giving quelmar id 100 + internal id, and
    // refuses those of aRefused whatever aAccept says.
    void CloudAnswersOrders(bool aAccept, std::set<int> aRefused = {}) {
        // The handler runs long after this function has returned, so it holds copies. The login
        // answer is built here because it needs the hash of the connection selected now.
        Cloud.SetHandler([aAccept, aRefused, login = SelectedRestaurantLoginAnswer()](
                             const TRecordedRequest& aRequest, httplib::Response& aResponse) {
            std::string body;
            if (aRequest.Path == "/api/v1") {
                body = login;
            } else {
                // Any path other than the login is taken for an order, so a test using this
                // handler should cause no other kind of call.
                TJson order = TJson::parse(aRequest.Form.at(0).second);
                int id = std::stoi(order["order"]["internal_id"].get<std::string>());
                // The refusal applies when aAccept is false or the id is listed. Otherwise order
                // 3, for example, gets quelmar id 103, which lets a test check that the answers
                // were not mixed up.
                body = !aAccept || aRefused.count(id)
                           ? Refused(10000)
                           : Accepted(R"({"order":{"quelmar_id":")" + std::to_string(100 + id) + R"("}})");
            }
            aResponse.set_content(body, "application/json");
        });
    }

    TDateTime Clock = EncodeDateTime({2026, 12, 14, 10, 0, 0, 0});
};

} // namespace

// Orders are taken by TakeDate, the time of the last try, and then by local sale time. So 2 (never
// tried) leads, 4 and 3 follow (both 08:00, sold 07:10 and 07:20), then 1 (08:05) and 5 (08:10).
// Order 6, tried at 09:00, does not fit into the five.
TEST_F(OrdersUploadTest, SixPendingOrdersGoFiveAtATimeLongestUntriedFirst) {
    // Tried at different times; 3 and 4 tried together, the earlier sale first.
    const int o1 = AddOrder(1, "2026-12-14 08:05:00", "2026-12-14 07:00:00");
    const int o2 = AddOrder(2, "0000-00-00 00:00:00", "2026-12-14 07:30:00");
    const int o3 = AddOrder(3, "2026-12-14 08:00:00", "2026-12-14 07:20:00");
    const int o4 = AddOrder(4, "2026-12-14 08:00:00", "2026-12-14 07:10:00");
    const int o5 = AddOrder(5, "2026-12-14 08:10:00", "2026-12-14 06:00:00");
    const int o6 = AddOrder(6, "2026-12-14 09:00:00", "2026-12-14 06:00:00");
    auto ids = [](std::initializer_list<int> aIDs) {
        std::vector<std::string> texts;
        for (int id : aIDs)
            texts.push_back(std::to_string(id));
        return texts;
    };

    // The cloud refuses: each tried order moves behind the untried one.
    CloudAnswersOrders(false);
    auto api = Api();
    // The refusals end the call after one batch, although a sixth order is waiting.
    api->SendOrders();
    EXPECT_EQ(PostedOrders(), ids({o2, o4, o3, o1, o5}));
    for (int id : {o1, o2, o3, o4, o5}) {
        // A refused try is stamped as well. Without that the same five would lead the queue again
        // and keep the sixth out.
        EXPECT_EQ(Stored(id).TakeDate, Clock);
        EXPECT_FALSE(Stored(id).IsSyncedInQM());
    }
    EXPECT_EQ(Stored(o6).TakeDate, At("2026-12-14 09:00:00"));

    // Accepted: the sixth leads the next batch, and the batch after takes the last one.
    Clock = At("2026-12-14 10:01:45");
    CloudAnswersOrders(true);
    Cloud.ClearRequests();
    api->SendOrders();
    // Order 6 still has 09:00 and goes first. The others share 10:00 and follow by sale time: 5
    // (06:00), 1 (07:00), 4 (07:10), 3 (07:20), 2 (07:30). The six go in one call, as a batch of
    // five and then one of a single order.
    EXPECT_EQ(PostedOrders(), ids({o6, o5, o1, o4, o3, o2}));
    Cloud.ClearRequests();
    api->SendOrders();
    EXPECT_TRUE(PostedOrders().empty());

    for (int id : {o1, o2, o3, o4, o5, o6}) {
        TDataOrder order = Stored(id);
        EXPECT_EQ(order.IDInQuelmar, 100 + id);
        EXPECT_TRUE(order.Synced);
        // The acknowledgement carries the time of the second call, not that of the refused first
        // try.
        EXPECT_EQ(order.QMSynced, Clock);
    }
}

// Sets different values for who opened the desk (3) and who closed the order (5), and for the
// desk, sale and upload times, so that mixed-up fields show in the document.
TEST_F(OrdersUploadTest, OrderDocumentCarriesDiscountsPricesAndTotals) {
    TDataOrder order;
    order.Number = 12;
    order.Typ = OrderType_Normal;
    order.Source = "BAR";
    order.PaymentMethod = PaymentMethod_CreditCard;
    order.DeskName = "Stůl 4";
    order.DeskType = "NORMAL";
    order.DeskCreatedBy = 3;
    order.DeskCreatedAt = At("2026-12-14 08:00:00");
    // The line break must arrive as <br/> in the description.
    order.Note = "bez cibule\r\nrychle";
    order.SyncType = SyncType_Online;
    order.UUID = "7d0c9f1e-uuid";
    order.EETSynced = At("2026-12-14 09:15:00");
    order.PKP = "pkp";
    order.BKP = "01234567-89abcdef-01234567-89abcdef-01234567";
    order.FIK = "fik-1";
    order.CreatedBy = 5;
    order.DateTimeLocal = At("2026-12-14 09:14:59");
    order.CreatedAt = At("2026-12-14 09:15:00");
    ASSERT_TRUE(order.Save());
    AddItem(order.ID, 7, "Pivo", "121", "1");
    // The real discount of 5 belongs to the whole line of two pieces, so the unit price falls by
    // 2.5, from 50 to "47,5", while price_vat_orig keeps "50".
    AddItem(order.ID, 8, "Limo", "50", "2", "%", "10", "5", 4);
    ASSERT_TRUE(
        Db().Execute("INSERT INTO discounts (id_desk, id_order, id_product, product_count, discount_type, "
                     "discount, real_discount, created_by) VALUES (0, ?, 0, 0, '$', 20, 20, 6)",
                     {order.ID}));

    Cloud.Answer(200, Accepted(R"({"order":{"quelmar_id":"77"}})"));
    auto api = Api();
    // Starts at a value the call is not expected to give, so the 0 below proves that it was
    // written.
    int code = -1;
    ASSERT_TRUE(api->CloseOrder(order, true, code));
    EXPECT_EQ(code, 0);
    auto requests = Cloud.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The token is part of the path. The accepted answer replaces it, which is why the store holds
    // another one at the end of the test.
    EXPECT_EQ(requests[0].Path, "/api/v1/tok-held/orders/bar");
    ASSERT_EQ(requests[0].Form.size(), 1u);
    EXPECT_EQ(requests[0].Form[0].first, "ORDER");
    const std::string id = std::to_string(order.ID);
    const std::string expected =
        R"({"order":{"internal_id":")" + id +
        R"(","datetime":"2026-12-14 10:00:00","datetime_local":"2026-12-14 09:14:59",)"
        R"("user_id_finish":"5","user_id_create":"3","description":"bez cibule<br/>rychle","status":"PAID",)"
        R"("payment_method":"CREDIT_CARD","type":"NORMAL","source":"BAR","sync_type":"LIVE"},)"
        R"("invoice":{"name":"Stůl 4","type":"NORMAL","created":"2026-12-14 08:00:00","discounts":[)"
        R"({"range":"PRODUCT","type":"PERCENTAGE","target_product":"1","size":"10","method":"MANUAL","created_by":"4"},)"
        R"({"range":"FULL","type":"AMOUNT","size":"20","method":"MANUAL","created_by":"6"}]},)"
        R"("items":[{"orig_id":"7","vat_type":"FULL","name":"Pivo","count":"1","price_vat":"121","price_vat_orig":"121"},)"
        R"({"orig_id":"8","vat_type":"FULL","name":"Limo","count":"2","price_vat":"47,5","price_vat_orig":"50"}],)"
        R"("eet":{"uuid":"7d0c9f1e-uuid","bkp":"01234567-89abcdef-01234567-89abcdef-01234567","fik":"fik-1",)"
        R"("date":"2026-12-14 09:15:00"},)"
        // 121 + 100 - 25 with VAT; 100 + 82.64 - 25 without.
        R"("totals":{"total_vat":"196","total":"157,64"}})";
    // Compared as text and not as parsed JSON, so member order, decimal commas and the quoting of
    // numbers count too.
    EXPECT_EQ(requests[0].Form[0].second, expected);

    TDataOrder stored = Stored(order.ID);
    EXPECT_EQ(stored.IDInQuelmar, 77);
    EXPECT_TRUE(stored.Synced);
    EXPECT_EQ(stored.QMSynced, Clock);
    // Writing the acknowledgement must leave the EET registration data as it was.
    EXPECT_EQ(stored.FIK, "fik-1");
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");
}

// The total without VAT is the total with VAT divided by 1.21 and rounded to two places: 3 x 50
// gives 150, and 150 / 1.21 = 123.966 becomes "123,97". A count of zero gives zero totals, yet the
// item still shows its unit price.
TEST_F(OrdersUploadTest, TotalsOfOneItemWithoutDiscount) {
    struct TCase {
        const char* Price;
        const char* Count;
        const char* TotalVat;
        const char* Total;
    } cases[] = {
        {"121", "1", "121", "100"},
        {"50", "3", "150", "123,97"}, // 123.966...
        {"1", "0,5", "0,5", "0,41"},  // 0.41322...
        {"10", "0", "0", "0"},        // no count: the unit price stands
    };
    Cloud.Answer(200, Accepted(R"({"order":{"quelmar_id":"1"}})"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Price + std::string(" x ") + c.Count);
        const int id = AddOrder(1, "0000-00-00 00:00:00", "2026-12-14 07:00:00");
        // The table holds the text as posted, with a decimal comma, while the database needs a
        // point.
        std::string count = c.Count;
        std::replace(count.begin(), count.end(), ',', '.');
        AddItem(id, 9, "x", c.Price, count);
        // Keeps at(0) below the request of this case and not of an earlier one.
        Cloud.ClearRequests();
        TDataOrder order = Stored(id);
        int code = 0;
        // Sends this one order directly, so orders of earlier cases play no part.
        ASSERT_TRUE(Api()->CloseOrder(order, false, code));
        TJson sent = TJson::parse(Cloud.Requests().at(0).Form.at(0).second);
        EXPECT_EQ(sent["totals"]["total_vat"], c.TotalVat);
        EXPECT_EQ(sent["totals"]["total"], c.Total);
        EXPECT_EQ(sent["items"][0]["price_vat"], c.Price);
        EXPECT_EQ(sent["order"]["sync_type"], "OFFLINE");
        // Without discounts the member is still there, as an empty array.
        EXPECT_EQ(sent["invoice"]["discounts"], TJson::array());
    }
}

// Runs through acceptance, refusal, a failed call and an unreadable body, and checks for each the
// returned code, the stored acknowledgement and the token.
TEST_F(OrdersUploadTest, AnswersOfTheCloud) {
    struct TCase {
        const char* Name;
        int Status;
        std::string Body;
        bool Accepted;
        int Code;
        int IDInQuelmar;
    } cases[] = {
        {"accepted", 200, Accepted(R"({"order":{"quelmar_id":"4711"}})"), true, 0, 4711},
        {"accepted without the cloud's id", 200, Accepted(), true, 0, 0},
        {"refused with a code", 200, Refused(10000), false, 10000, 0},
        {"HTTP error", 500, "", false, 0, 0},
        {"not JSON", 200, "<html>gateway</html>", false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A failed case may leave the server offline and drops the token, so both are restored
        // before the next one; otherwise it would post nothing or log in first.
        SetOnline(true);
        GetTokens().AddToken("dev-up", "tok-held", Now() + 1);
        const int id = AddOrder(1, "0000-00-00 00:00:00", "2026-12-14 07:00:00");
        Cloud.Answer(c.Status, c.Body);
        TDataOrder order = Stored(id);
        int code = -1;
        EXPECT_EQ(Api()->CloseOrder(order, false, code), c.Accepted);
        // The code is 0 after an HTTP error and after an unreadable body as well, so only the
        // return value tells success from failure.
        EXPECT_EQ(code, c.Code);
        TDataOrder stored = Stored(id);
        EXPECT_EQ(stored.IsSyncedInQM(), c.Accepted);
        EXPECT_EQ(stored.Synced, c.Accepted);
        EXPECT_EQ(stored.QMSynced, c.Accepted ? Clock : At("0000-00-00 00:00:00"));
        // An accepted order may have no cloud id. It still counts as synchronised, so a quelmar id
        // of 0 does not mean that an order is pending.
        EXPECT_EQ(stored.IDInQuelmar, c.IDInQuelmar);
        // An acceptance brings the next token, while the three failures leave none, and the next
        // call has to log in.
        EXPECT_EQ(GetTokens().GetToken("dev-up"), c.Accepted ? "tok-new" : "");
    }
}

// SendOrders goes on batch after batch as long as the calls succeed. With 23 orders and the ninth
// refused, the first call posts 5 + 5 and stops; the second posts the other 13 and the refused
// one.
TEST_F(OrdersUploadTest, ABacklogDrainsInOneTickUntilACallFails) {
    TClient client;
    client.ApiLogin = "bar";
    client.ApiAppKey = "key-up";
    client.DeviceID = "dev-up";
    client.ApplicationType = "BAR";
    std::vector<int> ids;
    for (int i = 0; i < 23; ++i) {
        // The minute is padded to two digits to keep the date text valid. The sale times rise with
        // the index, so untried orders are sent in the order of ids.
        std::string local = "2026-12-14 07:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
        ids.push_back(AddOrder(i + 1, "0000-00-00 00:00:00", local));
    }
    auto posted = [this] { return PostedOrders().size(); };
    // Counts in the database, so an order that was posted but refused is not included.
    auto acknowledged = [&ids] {
        return std::count_if(ids.begin(), ids.end(), [](int aID) { return Stored(aID).IsSyncedInQM(); });
    };

    // The ninth order is refused: its batch (the second) is finished, and no third follows.
    CloudAnswersOrders(true, {ids[8]});
    // The refusal does not cut its own batch short: the tenth order is still sent, which gives ten
    // posted and nine acknowledged.
    TTerminalCloud(client).SendOrders();
    EXPECT_EQ(posted(), 10u);
    EXPECT_EQ(acknowledged(), 9);

    // The next tick takes the rest of the queue, the refused order last (it was tried last).
    CloudAnswersOrders(true);
    Cloud.ClearRequests();
    TTerminalCloud(client).SendOrders();
    // The 14 are 23 less the 9 acknowledged. They go as batches of 5, 5 and 4.
    EXPECT_EQ(posted(), 14u);
    EXPECT_EQ(acknowledged(), 23);
    // The refused order carries the time of its try, and the untried ones go before it.
    EXPECT_EQ(PostedOrders().back(), std::to_string(ids[8]));

    // Nothing pending: one query, no call.
    Cloud.ClearRequests();
    TTerminalCloud(client).SendOrders();
    EXPECT_EQ(Cloud.RequestCount(), 0u);
}

// The request count is checked once for all the calls before it, so a single post by any of them
// fails the test.
TEST_F(OrdersUploadTest, NothingIsPostedForAnAcknowledgedOrderOfflineOrForAnotherRecord) {
    const int id = AddOrder(1, "0000-00-00 00:00:00", "2026-12-14 07:00:00");
    TDataOrder order = Stored(id);
    // Either mark alone is enough: first the flag, then below the date with the flag cleared. Both
    // give true without a post. The changes stay in this object, so the stored order is still
    // pending for the steps that follow.
    order.Synced = true;
    int code = -1;
    EXPECT_TRUE(Api()->CloseOrder(order, false, code));
    EXPECT_EQ(code, 0);
    order.Synced = false;
    order.QMSynced = At("2026-12-14 09:00:00");
    EXPECT_TRUE(Api()->CloseOrder(order, false, code));

    TClient client;
    client.ApiLogin = "bar";
    client.ApiAppKey = "key-up";
    client.DeviceID = "dev-up";
    client.ApplicationType = "BAR";
    // CloseOrder accepts other kinds of record as well, and one that is not an order is answered
    // with false.
    TDataDiscount notAnOrder;
    EXPECT_FALSE(TTerminalCloud(client).CloseOrder(notAnOrder, false, code));

    SetOnline(false);
    TDataOrder pending = Stored(id);
    // Offline the call fails at once and the order stays in the database, where the later upload
    // finds it.
    EXPECT_FALSE(TTerminalCloud(client).CloseOrder(pending, false, code));
    TTerminalCloud(client).SendOrders();
    EXPECT_EQ(Cloud.RequestCount(), 0u);

    // Online again, the client's upload takes it.
    SetOnline(true);
    Cloud.Answer(200, Accepted(R"({"order":{"quelmar_id":"5"}})"));
    TTerminalCloud(client).SendOrders();
    EXPECT_EQ(Cloud.RequestCount(), 1u);
    EXPECT_EQ(Stored(id).IDInQuelmar, 5);
}

// The three cases are ways for an order to need no registration although EET is on for the
// restaurant: the order's own flag, its payment method and its type.
TEST_F(OrdersUploadTest, OrderWithoutEETRegistrationIsNotHeldBack) {
    // EET on for the restaurant; these orders need no registration and go straight to the cloud.
    TDataRestaurant withEET;
    withEET.EET.Enabled = true;
    SetRestaurant(withEET);
    struct TCase {
        const char* Name;
        bool EETEnabled;
        const char* Payment;
        const char* Type;
    } cases[] = {
        {"made while EET was off", false, PaymentMethod_Cash, OrderType_Normal},
        {"on the house", true, PaymentMethod_EnterpriseAccount, OrderType_Normal},
        {"take-away while take-away is not registered", true, PaymentMethod_Cash, OrderType_TakeAway},
    };
    std::map<int, std::string> names;
    for (const TCase& c : cases) {
        // An entry is added to names at the end of each round, so its size plus one numbers the
        // orders 1, 2 and 3.
        const int id =
            AddOrder(static_cast<int>(names.size()) + 1, "0000-00-00 00:00:00", "2026-12-14 07:00:00");
        TDataOrder order = Stored(id);
        order.EETEnabled = c.EETEnabled;
        order.PaymentMethod = c.Payment;
        order.Typ = c.Type;
        // Saves again because AddOrder writes a plain cash order, and SendOrders reads the orders
        // from the database.
        ASSERT_TRUE(order.Save());
        names[id] = c.Name;
    }
    CloudAnswersOrders(true);
    Api()->SendOrders();
    EXPECT_EQ(PostedOrders().size(), 3u);
    for (const auto& [id, name] : names) {
        SCOPED_TRACE(name);
        TDataOrder order = Stored(id);
        EXPECT_EQ(order.IDInQuelmar, 100 + id);
        // The upload must not mark these orders as registered or give them a signature on the way.
        EXPECT_FALSE(order.IsSyncedInEET());
        EXPECT_EQ(order.PKP, "");
    }
    // Acknowledged, the two with EET flagged are picked again (never registered) but not posted.
    Cloud.ClearRequests();
    // Being picked does not mean being posted: CloseOrder returns early for an order that is
    // already acknowledged.
    Api()->SendOrders();
    EXPECT_TRUE(PostedOrders().empty());
}
