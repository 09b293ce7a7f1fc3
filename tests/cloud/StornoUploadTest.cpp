// A cancelled quantity is recorded locally (storno row, and the stock movement of goods sent back)
// whatever the cloud does with its report, and the cloud is told exactly once.
#include "UploadFixture.h"

#include "cloud/TerminalCloud.h"
#include "store/ClientsClasses.h"
#include "store/DeskClasses.h"
#include "store/OrdersBase.h"

namespace {

// Adds to the upload fixture a fixed clock, an open desk 7 and an order item of 3 pieces at 189 on
// that desk, so a storno can be checked down to its timestamps. The helpers turn table contents
// into short strings that a test compares as a whole.
class StornoUploadTest : public UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        // The lambda reads Clock through this fixture, so TearDown has to take it out again;
        // otherwise the global clock would point at a destroyed object.
        SetClockForTesting([this] { return Clock; });
        ASSERT_TRUE(Db().Execute("INSERT INTO desks (id, name, created_by, created_at, closed) VALUES "
                                 "(7, 'Stůl 7', 3, '2026-12-14 10:00:00', '0000-00-00 00:00:00')"));
        Item.IDDesk = 7;
        Item.IDProduct = 100;
        Item.Name = "Svíčková";
        Item.Price = 189;
        Item.Count = 3;
        Client.Assign(TJson::parse(
            R"({"api_login":"bar","api_app_key":"key-up","device_id":"dev-up","application_type":"BAR","app_ver":"2.0"})"));
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        UploadTest::TearDown();
    }
    // The inner query must name its single column r. Rows are joined with ';', and since
    // group_concat gives NULL over no rows, IFNULL makes an empty table read as "".
    static std::string Rows(const std::string& aSql) {
        auto rows = Db().Query("SELECT IFNULL(group_concat(r, ';'), '') FROM (" + aSql + ")");
        return rows->Field(0).AsString();
    }
    static std::string StornoRows() {
        return Rows("SELECT id_user || '|' || id_product || '|' || id_closure || '|' || name || '|' || count || '|' || "
                    "price || '|' || to_warehouse || '|' || created_at || '|' || closed AS r FROM storno ORDER BY id");
    }
    static std::string StockRows() {
        return Rows("SELECT id_product || '|' || count AS r FROM warehouse ORDER BY id");
    }
    // Picks out the reports by path, so a login posted to /api/v1 is not counted as one.
    std::vector<TRecordedRequest> StornoRequests() const {
        std::vector<TRecordedRequest> found;
        for (auto& r : Cloud.Requests())
            if (r.Path.find("storno/bar") != std::string::npos) found.push_back(r);
        return found;
    }

    TDateTime Clock = EncodeDate(2026, 12, 14) + EncodeTime(11, 15, 30, 0);
    TDataOrderItem Item;
    TClient Client;
};

TEST_F(StornoUploadTest, TheReportCarriesTheDeskItemAndQuantity) {
    Cloud.Answer(200, Accepted());
    EXPECT_TRUE(TTerminalCloud(Client).StornoOrderItem(Item, 5, 1.5L, 94.5L, true));
    auto sent = StornoRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Method, "POST");
    EXPECT_EQ(sent[0].Path, "/api/v1/tok-held/storno/bar");
    // The table name comes from the desk row that Item.IDDesk points to. Price and count are the
    // call's arguments, not the item's own 189 and 3, and go out with a decimal comma: 94.5
    // becomes "94,5".
    EXPECT_EQ(sent[0].Form, (TForm{{"table", "Stůl 7"},
                                   {"user_id", "5"},
                                   {"product[product_id]", "100"},
                                   {"product[price]", "94,5"},
                                   {"product[name]", "Svíčková"},
                                   {"count", "1,5"},
                                   {"created", "2026-12-14 11:15:30"},
                                   {"to_ware", "1"}}));
    EXPECT_EQ(GetTokens().GetToken("dev-up"), "tok-new");

    Cloud.ClearRequests();
    EXPECT_TRUE(TTerminalCloud(Client).StornoOrderItem(Item, 0, 2, 189, false));
    ASSERT_EQ(StornoRequests().size(), 1u);
    EXPECT_EQ(StornoRequests()[0].Form.back(), (std::pair<std::string, std::string>{"to_ware", "0"}));
}

TEST_F(StornoUploadTest, TheStornoIsRecordedWhateverTheCloudSays) {
    struct TCase {
        const char* Name;
        bool CloudDown;
        int Status;
        std::string Body;
        bool Accepted;
    };
    // The server error carries an accepting body, so only the HTTP status 500 can make that case
    // fail. The unreadable case has status 200 and fails on its body alone.
    const std::vector<TCase> cases = {
        {"accepted", false, 200, Accepted(), true},
        {"refused", false, 200, Refused(1001), false},
        {"server error", false, 500, Accepted(), false},
        {"unreadable", false, 200, "{", false},
        {"unreachable", true, 200, "", false},
    };
    for (bool toWareHouse : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (toWareHouse ? ", back to stock" : ", not back to stock"));
            ASSERT_TRUE(Db().Execute("DELETE FROM storno"));
            ASSERT_TRUE(Db().Execute("DELETE FROM warehouse"));
            // An earlier round can change the token, as an accepted answer brings a new one, so
            // each round starts again from the same valid token.
            GetTokens().AddToken("dev-up", "tok-held", Now() + 1);
            SetOnline(true);
            Cloud.ClearRequests();
            Cloud.Answer(c.Status, c.Body);
            // Port 1 of the loopback has no listener.
            SetLocalSeting("API_DEV_URL", c.CloudDown ? std::string("http://127.0.0.1:1/api/v1") : Cloud.BaseUrl());

            EXPECT_EQ(TTerminalCloud(Client).StornoOrderItem(Item, 5, 2, 189, toWareHouse), c.Accepted);

            // Exactly one request also shows that a refused or failed report is not sent a second
            // time within the call.
            EXPECT_EQ(StornoRequests().size(), c.CloudDown ? 0u : 1u);
            // The record is the same in all five cases. Closure 0 and the zero date 1899-12-30 in
            // closed are what a fresh storno row holds.
            EXPECT_EQ(StornoRows(), std::string("5|100|0|Svíčková|2.0|189.0|") + (toWareHouse ? "1" : "0") +
                                        "|2026-12-14 11:15:30|1899-12-30 00:00:00");
            // Stock rows count what was taken out, so 2 pieces sent back are stored as -2. Without
            // the return to stock no row is written.
            EXPECT_EQ(StockRows(), toWareHouse ? "100|-2.0" : "");
        }
    }
}

TEST_F(StornoUploadTest, RecordedOfflineAndWithoutToken) {
    // The report needs no online state, only a token; a refused login still leaves the record.
    SetOnline(false);
    GetTokens().Clear();
    // With the token store empty the call has to log in first, and this refusal answers that
    // login, so the report itself is never posted.
    Cloud.Answer(200, Refused(1002));
    EXPECT_FALSE(TTerminalCloud(Client).StornoOrderItem(Item, 5, 1, 189, true));
    EXPECT_TRUE(StornoRequests().empty());
    for (const auto& r : Cloud.Requests()) EXPECT_EQ(r.Path, "/api/v1");
    EXPECT_EQ(Rows("SELECT COUNT(*) AS r FROM storno"), "1");
    // The local stock movement is written as well, although neither login nor report succeeded.
    EXPECT_EQ(StockRows(), "100|-1.0");
}

TEST_F(StornoUploadTest, OnlyAnOrderItemIsReported) {
    Cloud.Answer(200, Accepted());
    TDataDesk desk;
    desk.GetDataOfID(7);
    // Desk 7 exists and is loaded, so the call fails because of the kind of item it gets, not for
    // lack of data. Nothing is posted, and unlike a failed report it leaves no local record.
    EXPECT_FALSE(TTerminalCloud(Client).StornoOrderItem(desk, 5, 1, 189, true));
    EXPECT_EQ(Cloud.RequestCount(), 0u);
    EXPECT_EQ(StornoRows(), "");
    EXPECT_EQ(StockRows(), "");
}

}  // namespace
