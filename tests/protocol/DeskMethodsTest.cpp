// Desks as the terminals work them: requests over a real TCP connection to the request port, the
// restaurant's real SQLite file, and two other terminals on other addresses, one on the WebSocket
// port and one on the broadcast port, that receive what the server broadcasts.
#include "base/CodePage.h"
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "printing/PrintJobs.h"
#include "store/DBClasses.h"
#include "support/CupsTestServer.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The "request_uuid" a broadcast carries in place of a requester's own. The asBroadcast lambdas
// below put it into a normal answer, so that answer and broadcast can be compared as text.
constexpr const char* BroadcastUUID = "abeec2c5-0e66-4442-936f-f55b0297fe19";

// The members of a desk in the order they are sent. Tests compare this list with MemberNames as a
// vector, so a member that is missing, added or moved fails them. CreateDesk answers with a
// shorter list, spelled out in its test.
const std::vector<std::string> DeskMembers = {"id",         "order_id",   "name",       "note",
                                              "type",       "startup",    "closed",     "created_by",
                                              "created_at", "updated_at", "sum_price"};

// An item line as the terminals send it.
std::string Item(const std::string& aId, const std::string& aProduct, const std::string& aName,
                 const std::string& aPrice, const std::string& aCount, const std::string& aClosedCount) {
    // The arguments go into the JSON unescaped, so a name with quotes or a backslash must be
    // escaped by the caller, and a bad amount such as "x" reaches the server as given. Amounts
    // travel as strings. The id "0" stands for a new item; another id names a stored row.
    return R"({"id":")" + aId + R"(","product_id":")" + aProduct + R"(","name":")" + aName + R"(","price":")" +
           aPrice + R"(","vat":"21","vat_type":"FULL","count":")" + aCount + R"(","closed_count":")" +
           aClosedCount + "\"}";
}

// The desk's sum goes down by the real discount: two beers at 45 with Discount("0", "5", "5")
// leave 85. As in Item, "0" is a new row, and the arguments are inserted as they are.
std::string Discount(const std::string& aId, const std::string& aDiscount, const std::string& aRealDiscount) {
    return R"({"id":")" + aId + R"(","product_id":"0","product_count":"0","discount_type":"$","discount":")" +
           aDiscount + R"(","real_discount":")" + aRealDiscount + R"(","created_by":"1"})";
}

// Fixture with three connections: the requesting terminal behind Ask and two listeners that only
// receive. Broadcasts queue up on both listeners until NextBroadcast takes them, so a test that
// looks at one must first take those sent before it: one for a created desk, two for an accepted
// CloseDesk round (desk content, then desk list). Tests that don't look at broadcasts may leave
// them unread.
class DeskMethodsTest : public TRestaurantTest {
  protected:
    void SetUp() override {
        TRestaurantTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function; without this check
        // the lines below would go on to use a Server that may not have started.
        if (HasFatalFailure()) return;
        WebSocket = Listener("127.0.0.3");
        Bar = std::make_unique<TTcpTerminal>("127.0.0.4", Server->BroadcastPort);
        // The requesting terminal and the two listeners. Without the wait, a test's first request
        // could be broadcast before the server has registered a listener, and NextBroadcast would
        // miss it.
        ASSERT_TRUE(Server->WaitConnections(3));
    }
    // The listeners go before the base class takes down its own part, the reverse of the order in
    // SetUp.
    void TearDown() override {
        Bar.reset();
        WebSocket.reset();
        TRestaurantTest::TearDown();
    }

    // Sends one round for the desk as user 3. aItems and aDiscounts are comma-joined JSON objects
    // without the brackets, so "" sends an empty array, which is a valid round that empties the
    // desk. aMore is raw text that must begin with its own comma, such as ,"note":"u okna". The
    // answer comes back unchecked, since many tests expect a refusal.
    TJson CloseDesk(int aDesk, const std::string& aItems, const std::string& aDiscounts,
                    const std::string& aMore = "") {
        return Ask("CloseDesk", R"("id":")" + std::to_string(aDesk) + R"(","user_id":"3","items":[)" + aItems +
                                    R"(],"discounts":[)" + aDiscounts + "]" + aMore);
    }
    TJson DeskByID(int aDesk) { return Ask("DeskByID", R"("id":")" + std::to_string(aDesk) + "\"")["desk"]; }
    // Returns the desk's id, which is an old one when the name is already known to the server.
    // EXPECT is used because ASSERT needs a function that returns void; after a refusal the
    // missing id makes the conversion throw, which ends the test. The name is inserted unescaped.
    int CreateDesk(const std::string& aName) {
        TJson answer = Ask("CreateDesk", R"("name":")" + aName + "\"");
        EXPECT_EQ(answer.value("status", false), true) << answer.dump();
        return std::stoi(answer["desk"]["id"].get<std::string>());
    }
    // The next broadcast on both broadcast channels (they must agree), as text.
    std::string NextBroadcastText() {
        // Takes one message from each listener, so the two queues stay in step. The broadcast port
        // sends in the terminals' code page, so its bytes are turned into UTF-8 before they are
        // compared with the WebSocket text.
        std::string viaWebSocket = WebSocket->ReceiveText();
        std::string viaBar = AnsiToUtf8(Bar->ReadObject());
        EXPECT_EQ(viaWebSocket, viaBar);
        return viaWebSocket;
    }
    // The same, parsed.
    TJson NextBroadcast() { return TJson::parse(NextBroadcastText()); }

    // Every row of a query, each as its columns joined by "|".
    static std::vector<std::string> Rows(const std::string& aSql, const TSQLParams& aParams = {}) {
        // Reads the database directly, past the server's answers. A row of product 5 and count 2
        // becomes "5|2", and a single column stands without a separator. A "|" inside a value is
        // not escaped.
        std::vector<std::string> rows;
        auto result = Db().Query(aSql, aParams);
        for (; !result->Eof(); result->Next()) {
            std::string row;
            for (int i = 0; i < result->FieldCount(); ++i) row += (i ? "|" : "") + result->Field(i).AsString();
            rows.push_back(row);
        }
        return rows;
    }
    // Every row a desk round may touch: items, discounts, desks and stock movements.
    static std::vector<std::string> MoneyRows() {
        // SELECT * and the order by id make two calls comparable: a changed column, a new row or a
        // lost one in these four tables makes the lists differ. The tests use it to show that a
        // refused round wrote nothing.
        std::vector<std::string> all = Rows("SELECT * FROM `orders_items` ORDER BY `id`");
        for (const char* table : {"discounts", "desks", "warehouse"})
            for (const std::string& row : Rows(std::string("SELECT * FROM `") + table + "` ORDER BY `id`"))
                all.push_back(row);
        return all;
    }
    // A row reads like "12|5|Pivo|45|2|2". The id comes first so that FirstColumn can take it for
    // a later request, and so that tests can cut it off where its value doesn't matter. Rows of a
    // paid order drop out, because payment sets their `id_desk` to 0.
    static std::vector<std::string> Items(int aDesk) {
        return Rows("SELECT `id`, `id_product`, `name`, `price`, `count`, `closed_count` FROM `orders_items` "
                    "WHERE `id_desk` = ? ORDER BY `id`",
                    {aDesk});
    }
    // For a row without "|", find gives npos and substr returns the whole row, so this works for
    // one column too.
    static std::string FirstColumn(const std::string& aRow) { return aRow.substr(0, aRow.find('|')); }
    // The whole history in the order it was written, as "product|pieces". Tests compare the
    // complete list, so a movement booked twice or split in two shows up.
    static std::vector<std::string> Movements() {
        return Rows("SELECT `id_product`, `count` FROM `warehouse` ORDER BY `id`");
    }
    // The lines of the host log that contain aPart.
    static std::vector<std::string> HostLogLines(const std::string& aPart) {
        std::vector<std::string> lines;
        const std::string log = ReadFileText(HostLogFileName());
        // A last line without a line break ends at the end of the text; start then becomes size +
        // 1 and the loop stops. A line break at the very end adds no empty line.
        for (size_t start = 0; start < log.size();) {
            size_t end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(start, end - start);
            if (line.find(aPart) != std::string::npos) lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

    std::unique_ptr<TWebSocketTerminal> WebSocket; // another terminal on the WebSocket port
    std::unique_ptr<TTcpTerminal> Bar;             // a bar display on the broadcast port
};

} // namespace

// The start-up desk is made by the first request and found again by later ones, here checked by
// its id and by the row count.
TEST_F(DeskMethodsTest, DeskStartupCreatesTheBarDeskOnce) {
    TJson first = Ask("DeskStartup", R"("startup":"1")", "s1");
    ASSERT_EQ(first.value("status", false), true) << first.dump();
    EXPECT_EQ(MemberNames(first), (std::vector<std::string>{"status", "desk", "request_uuid"}));
    const TJson& desk = first["desk"];
    EXPECT_EQ(MemberNames(desk), DeskMembers);
    EXPECT_EQ(desk["name"], "Bar");
    EXPECT_EQ(desk["type"], "TABLE");
    EXPECT_EQ(desk["startup"], true);
    EXPECT_EQ(desk["order_id"], "0");
    EXPECT_EQ(desk["sum_price"], "0");
    EXPECT_EQ(first["request_uuid"], "s1");

    // "startup" is false here and the same desk still comes back: it is enough that the member is
    // present.
    TJson second = Ask("DeskStartup", R"("startup":false)");
    EXPECT_EQ(second["desk"]["id"], desk["id"]);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM `desks`"), std::vector<std::string>{"1"});

    // "id" picks another desk; an id that names no desk keeps the start-up desk.
    int table = CreateDesk("Stůl 1");
    NextBroadcast();
    EXPECT_EQ(Ask("DeskStartup", R"("startup":"1","id":")" + std::to_string(table) + "\"")["desk"]["name"],
              "Stůl 1");
    EXPECT_EQ(Ask("DeskStartup", R"("startup":"1","id":"999")")["desk"]["name"], "Bar");

    // Without "startup" there is no desk to fall back on, so an id that names none is refused
    // here, while the request above with the same "999" got the start-up desk. "1,5" is not read
    // as 1. Comparing the full text also fixes the member order and shows that the refusal has no
    // "status".
    struct Case {
        const char* What;
        std::string Members;
    } refused[] = {{"neither startup nor id", ""}, {"an id of no desk", R"("id":"999")"}, {"no integer id", R"("id":"1,5")"}};
    for (const Case& c : refused)
        EXPECT_EQ(Ask("DeskStartup", c.Members, "r").dump(),
                  R"({"error_code":"1007","error_message":"Desk not found","request_uuid":"r"})")
            << c.What;
}

TEST_F(DeskMethodsTest, DesksListsOnlyDesksWithSomethingOnThem) {
    Ask("DeskStartup", R"("startup":"1")");
    int table = CreateDesk("Stůl 1");
    NextBroadcast();
    CreateDesk("Stůl 2");
    NextBroadcast();
    // Three desks exist by now, the start-up desk and two tables, and none holds an item, so the
    // list is empty but the request succeeds.
    TJson empty = Ask("Desks", "", "d");
    EXPECT_EQ(empty.dump(), R"({"desks":[],"status":true,"request_uuid":"d"})");

    // Two beers at 45 give the sum of 90 expected below and bring this desk, but not "Stůl 2",
    // onto the list.
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), "").value("status", false), true);
    TJson listed = Ask("Desks", "");
    ASSERT_EQ(listed["desks"].size(), 1u) << listed.dump();
    EXPECT_EQ(MemberNames(listed["desks"][0]), DeskMembers);
    EXPECT_EQ(listed["desks"][0]["name"], "Stůl 1");
    EXPECT_EQ(listed["desks"][0]["sum_price"], "90");
    EXPECT_EQ(listed["desks"][0]["created_by"], "3"); // opened by the user of its first round

    // DeskByID finds any desk, listed or not.
    TJson byId = Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"");
    EXPECT_EQ(MemberNames(byId), (std::vector<std::string>{"status", "desk", "request_uuid"}));
    EXPECT_EQ(byId["desk"], listed["desks"][0]);
    // An unknown id is no error here: the answer succeeds and just lacks "desk", unlike
    // DeskStartup, which answers with error 1007.
    EXPECT_EQ(Ask("DeskByID", R"("id":"999")", "b").dump(), R"({"status":true,"request_uuid":"b"})");
}

// A desk is found by its name: a closed or worthless one is reset and handed out again, one with
// value is left alone, and in neither case is a second row added.
TEST_F(DeskMethodsTest, CreateDeskReopensAClosedDeskUnderItsOldId) {
    int table = CreateDesk("Terasa");
    NextBroadcast();
    // Something of value, then nothing: the desk is closed.
    CloseDesk(table, Item("0", "5", "Pivo", "45", "1", "0"), "", R"(,"note":"u okna")");
    NextBroadcast();
    NextBroadcast();
    // An accepted round without items closes the desk. The two broadcasts after it are taken so
    // that the queue is empty for the cases below.
    ASSERT_EQ(CloseDesk(table, "", "").value("status", false), true);
    NextBroadcast();
    NextBroadcast();
    ASSERT_NE(Rows("SELECT `closed` FROM `desks` WHERE `id` = ?", {table})[0], "1899-12-30 00:00:00");

    // The order matters. The first case reopens the closed desk as a ROOM; the second then finds
    // it open and without value and, as it sends no type, must turn it back into a TABLE.
    struct Case {
        const char* What;
        std::string Members;
        const char* Type;
    } cases[] = {
        {"closed desk", R"("name":"Terasa","type":"ROOM")", "ROOM"},
        {"open desk without value", R"("name":"Terasa")", "TABLE"},
    };
    for (const Case& c : cases) {
        TJson answer = Ask("CreateDesk", c.Members, "c");
        ASSERT_EQ(answer.value("status", false), true) << c.What;
        EXPECT_EQ(MemberNames(answer), (std::vector<std::string>{"status", "desk", "request_uuid"}));
        const TJson& desk = answer["desk"];
        // Compared with DeskMembers, this answer lacks "created_by" and "created_at".
        EXPECT_EQ(MemberNames(desk),
                  (std::vector<std::string>{"id", "order_id", "name", "note", "type", "startup", "closed",
                                            "updated_at", "sum_price"}))
            << c.What;
        EXPECT_EQ(desk["id"], std::to_string(table)) << c.What;
        EXPECT_EQ(desk["note"], "") << c.What;
        EXPECT_EQ(desk["type"], c.Type) << c.What;
        // The answer must agree with what DeskByID reads afterwards, and the next check looks at
        // the stored row itself, so a date that was cleared only in the answer would fail.
        EXPECT_EQ(desk["closed"], Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"]["closed"]);
        EXPECT_EQ(Rows("SELECT `closed` FROM `desks` WHERE `id` = ?", {table})[0], "1899-12-30 00:00:00");
        NextBroadcast();
    }
    // Both requests reused the row; a lookup that missed the closed desk would have left two or
    // more.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM `desks`"), std::vector<std::string>{"1"});

    // An open desk with value comes back unchanged, whatever type is asked for.
    CloseDesk(table, Item("0", "5", "Pivo", "45", "1", "0"), "", R"(,"note":"u okna")");
    NextBroadcast();
    NextBroadcast();
    TJson kept = Ask("CreateDesk", R"("name":"Terasa","type":"ROOM")");
    EXPECT_EQ(kept["desk"]["note"], "u okna");
    EXPECT_EQ(kept["desk"]["type"], "TABLE");
    EXPECT_EQ(kept["desk"]["sum_price"], "45");

    EXPECT_EQ(Ask("CreateDesk", R"("type":"ROOM")", "n").dump(),
              R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"n"})");
    // A name that is no text names no desk, as a missing one; a type that is no text is refused alike,
    // for a new desk and for one that would be reopened.
    for (const char* value : {"null", "[]", "{}", "true"}) {
        EXPECT_EQ(Ask("CreateDesk", std::string(R"("name":)") + value, "n").dump(),
                  R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"n"})")
            << value;
        // "Zahrada" does not exist and "Terasa" does, so a bad type is tried on the path that adds
        // a desk and on the one that finds it.
        for (const char* name : {"Zahrada", "Terasa"})
            EXPECT_EQ(Ask("CreateDesk", R"("name":")" + std::string(name) + R"(","type":)" + value, "t").dump(),
                      R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"t"})")
                << name << " " << value;
    }
    // After twelve refusals there is still one desk and its type is unchanged, so the type is
    // checked before anything is written.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM `desks`"), std::vector<std::string>{"1"});
    EXPECT_EQ(Rows("SELECT `type` FROM `desks`"), std::vector<std::string>{"TABLE"});
}

// Each case sends the stored beer row again with an amount that cannot be read, is out of range or
// makes the bill negative. The whole round must be refused with 1008 and leave the stored rows as
// they were.
TEST_F(DeskMethodsTest, CloseDeskRefusesAmountsNoRestaurantHas) {
    int table = CreateDesk("Stůl 10");
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), Discount("0", "5", "5")).value("status", false),
              true);
    NextBroadcast();
    NextBroadcast();
    const std::string pivo = FirstColumn(Items(table)[0]);
    const std::vector<std::string> before = MoneyRows();
    // An unfinished object: it ends after a comma, and each case adds the price, the count and the
    // closing brace, so that a case shows just the values it is about.
    const std::string beer = R"({"id":")" + pivo + R"(","product_id":"5","name":"Pivo","vat":"21","vat_type":"FULL",)";
    struct Case {
        std::string Items;
        std::string Discounts;
    } cases[] = {
        {beer + R"("price":"45","count":"abc"})", ""},
        {beer + R"("price":"45","count":"NaN"})", ""},
        {beer + R"("price":"45","count":"Infinity"})", ""},
        {beer + R"("price":"45","count":null})", ""},
        {beer + R"("price":"45","count":[]})", ""},
        {beer + R"("price":"45"})", ""},
        {beer + R"("price":"45","count":"1e308"})", ""},
        {beer + R"("price":"45","count":"-3"})", ""},
        {beer + R"("price":"1e308","count":"2"})", ""},
        {beer + R"("price":"-45","count":"2"})", ""},
        {beer + R"("price":"abc","count":"2"})", ""},
        {beer + R"("price":"45","count":"2","closed_count":"1e308"})", ""},
        {beer + R"("price":"45","count":"2","discount_type":"$","discount":"1","real_discount":"1e308"})", ""},
        {beer + R"("price":"45","count":"2"})", Discount("0", "5", "1e308")},
        {beer + R"("price":"45","count":"2"})", Discount("0", "-5", "-5")},
        {beer + R"("price":"45","count":"2","vat":"2100"})", ""},
        // Discounts beyond the desk's value: a bill that pays the guest.
        {beer + R"("price":"45","count":"2"})", Discount("0", "91", "91")},
        {beer + R"("price":"45","count":"2","discount_type":"$","discount":"50","real_discount":"100"})", ""},
        // A discount that cannot be read is refused like an item that cannot be read.
        {beer + R"("price":"45","count":"2"})", Discount("abc", "5", "5")},
    };
    // As no case may change anything, each one starts from the same state and "before" stays valid
    // for all of them. Several cases leave out the stored discount, which an accepted round would
    // delete, so a wrongly accepted one would show in MoneyRows as well.
    for (const Case& c : cases) {
        TJson answer = CloseDesk(table, c.Items, c.Discounts);
        EXPECT_EQ(answer.dump(),
                  R"({"status":false,"error_code":"1008","error_message":"Closing desk failed","request_uuid":"u"})")
            << c.Items << " " << c.Discounts;
        EXPECT_EQ(MoneyRows(), before) << c.Items << " " << c.Discounts;
    }
    // The till closing still adds up.
    EXPECT_EQ(Ask("SumOrdersToByClose")["sum_not_payed"], "85");
}

// A round may change only rows that are on its own desk at that moment. Ids that belong to another
// desk or to a paid order are passed over without failing the round.
TEST_F(DeskMethodsTest, CloseDeskLeavesRowsOfOtherDesksAndOfPaidOrders) {
    int table = CreateDesk("Stůl 11");
    int other = CreateDesk("Stůl 12");
    NextBroadcast();
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), Discount("0", "5", "5")).value("status", false),
              true);
    ASSERT_EQ(CloseDesk(other, Item("0", "6", "Guláš", "120", "1", "0"), "").value("status", false), true);
    const std::string pivo = FirstColumn(Items(table)[0]);
    const std::string gulas = FirstColumn(Items(other)[0]);
    const std::string discount = Rows("SELECT `id` FROM `discounts`")[0];

    // The other desk's row named on this desk: the other desk keeps it.
    TJson answer = CloseDesk(table, Item(pivo, "5", "Pivo", "45", "2", "2") + "," + Item(gulas, "6", "Guláš", "120", "1", "1"),
                             Discount(discount, "5", "5"));
    EXPECT_EQ(answer.value("status", false), true);
    EXPECT_EQ(Items(other), (std::vector<std::string>{gulas + "|6|Guláš|120|1|1"}));
    EXPECT_EQ(Items(table), (std::vector<std::string>{pivo + "|5|Pivo|45|2|2"}));

    // One terminal pays the desk; another sends the content it still held, plus a new item.
    TJson paid = Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(table) + "\"");
    ASSERT_EQ(paid.value("status", false), true) << paid.dump();
    const std::string order = paid["order"]["id"];
    EXPECT_EQ(paid["order"]["total"], "85");
    // The sender doesn't know of the payment: it raises the paid beer from 2 to 3, names the paid
    // discount and adds a discount of 9 that points straight at the order by "order_id". Of all
    // this only the Kofola may be stored; otherwise the bill would differ from what the guest
    // paid.
    TJson stale = CloseDesk(table, Item(pivo, "5", "Pivo", "45", "3", "2") + "," + Item("0", "7", "Kofola", "35", "1", "0"),
                            Discount(discount, "5", "5") + "," +
                                R"({"id":"0","order_id":")" + order + R"(","desk_id":"0","discount_type":"$","discount":"9","real_discount":"9"})");
    EXPECT_EQ(stale.value("status", false), true);
    // The paid order is as it was answered; the desk holds only what is new.
    EXPECT_EQ(Rows("SELECT `id`, `id_desk`, `count`, `closed_count` FROM `orders_items` WHERE `id_order` = ?", {order}),
              (std::vector<std::string>{pivo + "|0|2|2"}));
    EXPECT_EQ(Rows("SELECT `id`, `id_desk`, `real_discount` FROM `discounts` WHERE `id_order` = ?", {order}),
              (std::vector<std::string>{discount + "|0|5"}));
    // ASSERT, because the next line reads element 0. The cut removes the id of the new row, which
    // the test does not know in advance.
    ASSERT_EQ(Items(table).size(), 1u);
    EXPECT_EQ(Items(table)[0].substr(Items(table)[0].find('|')), "|7|Kofola|35|1|1");
    EXPECT_EQ(Ask("ListNotClosedOrders")["orders"][0]["total"], "85");
}

// A closed desk that receives items (a round sent without a user after the desk was paid, pieces
// moved onto it) is open again and listed with them.
TEST_F(DeskMethodsTest, ADeskThatReceivesItemsAfterItWasClosedIsListedAgain) {
    int paidDesk = CreateDesk("Stůl 14");
    int emptied = CreateDesk("Stůl 15");
    int source = CreateDesk("Stůl 16");
    for (int i = 0; i < 3; ++i) NextBroadcast();
    ASSERT_EQ(CloseDesk(paidDesk, Item("0", "5", "Pivo", "45", "2", "0"), "").value("status", false), true);
    ASSERT_EQ(CloseDesk(emptied, Item("0", "5", "Pivo", "45", "1", "0"), "").value("status", false), true);
    ASSERT_EQ(CloseDesk(emptied, "", "").value("status", false), true);
    ASSERT_EQ(CloseDesk(source, Item("0", "6", "Guláš", "120", "2", "0"), "").value("status", false), true);
    ASSERT_EQ(Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(paidDesk) + "\"").value("status", false),
              true);
    // Gives "name|sum|closed" for each listed desk, sorted, so the test does not depend on the
    // order in which the server lists them. The answer is kept in a variable because the loop
    // refers into it; a temporary would be gone before the loop runs.
    auto listed = [this] {
        std::vector<std::string> desks;
        const TJson answer = Ask("Desks", "");
        for (const TJson& desk : answer["desks"])
            desks.push_back(desk["name"].get<std::string>() + "|" + desk["sum_price"].get<std::string>() + "|" +
                            desk["closed"].get<std::string>());
        std::sort(desks.begin(), desks.end());
        return desks;
    };
    // Starting point: the paid desk and the emptied one are off the list, and the third holds 2 ×
    // 120 = 240.
    ASSERT_EQ(listed(), (std::vector<std::string>{"Stůl 16|240|1899-12-30 00:00:00"}));

    // A terminal without a user sends the paid desk with a new item.
    TJson stale = Ask("CloseDesk", R"("id":")" + std::to_string(paidDesk) + R"(","items":[)" +
                                       Item("0", "7", "Kofola", "35", "1", "0") + R"(],"discounts":[])");
    EXPECT_EQ(stale.value("status", false), true) << stale.dump();
    // A piece moved onto the emptied desk.
    const std::string gulas = FirstColumn(Items(source)[0]);
    // Moving one of two pieces splits the row: 120 stays on the source desk and 120 arrives on the
    // closed one, as the list below expects.
    EXPECT_EQ(Ask("TransferInDesks", R"("order_item_id":")" + gulas + R"(","target_desk_id":")" +
                                         std::to_string(emptied) + R"(","count":"1")",
                  "m")
                  .dump(),
              R"({"status":true,"request_uuid":"m"})");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Stůl 14|35|1899-12-30 00:00:00", "Stůl 15|120|1899-12-30 00:00:00",
                                                  "Stůl 16|120|1899-12-30 00:00:00"}));
}

// The list and DeskByID must give the same members and sums for a desk, whether its value comes
// from plain items, a desk discount or a discount on an item.
TEST_F(DeskMethodsTest, DeskListShowsEachDeskAsDeskByIDDoes) {
    const std::string discountedItem =
        R"({"id":"0","product_id":"7","name":"Kofola","price":"35","vat":"21","vat_type":"FULL","count":"1",)"
        R"("closed_count":"0","discount_type":"$","discount":"5","real_discount":"5"})";
    struct Case {
        const char* Name;
        std::string Items;
        std::string Discounts;
        bool Listed;
    } cases[] = {
        {"Stůl 21", Item("0", "5", "Pivo", "45", "3", "0") + "," + Item("0", "6", "Guláš", "119", "1", "0"), "",
         true},
        {"Stůl 22", Item("0", "5", "Voda", "0", "2", "0"), "", false}, // items of no value: the round closes it
        {"Stůl 23", Item("0", "5", "Pivo", "45", "2", "0"), Discount("0", "90", "90"), true}, // all discounted
        {"Stůl 24", Item("0", "5", "Pivo", "45", "2", "0"), Discount("0", "10", "10"), true},
        {"Stůl 25", discountedItem, "", true}, // a discount on the item itself
        {"Stůl 26", "", "", false},            // opened, nothing on it
    };
    // Collects what DeskByID says of the desks that should be listed. Comparing it with the whole
    // list then checks two things at once: which desks appear and what each one shows.
    std::map<std::string, TJson> expected;
    for (const Case& c : cases) {
        const int desk = CreateDesk(c.Name);
        if (!c.Items.empty()) {
            ASSERT_EQ(CloseDesk(desk, c.Items, c.Discounts).value("status", false), true) << c.Name;
        }
        if (c.Listed) expected[c.Name] = DeskByID(desk);
    }
    ASSERT_EQ(Ask("DeskStartup", R"("startup":"1")").value("status", false), true); // empty: not listed either

    std::map<std::string, TJson> listed;
    const TJson answer = Ask("Desks", "");
    for (const TJson& desk : answer["desks"]) listed[desk["name"].get<std::string>()] = desk;
    EXPECT_EQ(listed, expected);
    // 3 × 45 + 119 = 254.
    EXPECT_EQ(listed["Stůl 21"]["sum_price"], "254");
    // 2 × 45 − 90 = 0, and the desk is listed all the same: what counts is that it holds items of
    // value, not that something is left to pay. "Stůl 22", whose items cost nothing, is not on the
    // list.
    EXPECT_EQ(listed["Stůl 23"]["sum_price"], "0");
    // The item's own discount lowers the desk's sum as well: 35 − 5 = 30.
    EXPECT_EQ(listed["Stůl 25"]["sum_price"], "30");
}

// Stock is taken by the sent count less the confirmed count in the database. The "closed_count" a
// terminal sends has no say in it, as terminals may hold old numbers.
TEST_F(DeskMethodsTest, CloseDeskTakesStockByWhatIsStoredForTheRow) {
    int table = CreateDesk("Stůl 13");
    NextBroadcast();
    // A new item that claims to be confirmed already is new all the same.
    ASSERT_EQ(CloseDesk(table, Item("0", "8", "Polévka", "59", "3", "3"), "").value("status", false), true);
    EXPECT_EQ(Movements(), (std::vector<std::string>{"8|3"}));
    const std::string soup = FirstColumn(Items(table)[0]);

    // Each case starts from the row the one before left, and Movements lists the whole history.
    // First case: 3 − 1 as sent would take 2 pieces again, but 3 are stored as confirmed, so none
    // go. Second: a count of 1 below the 3 confirmed leaves the row at 3. Third: 4 − 3 stored
    // takes one piece, though the terminal claims all 4 are confirmed.
    struct Case {
        const char* What;
        const char* Count;
        const char* Closed;
        std::vector<std::string> Movements;
        const char* Row;
    } cases[] = {
        {"a stale resend with a lower confirmed count", "3", "1", {"8|3"}, "|8|Polévka|59|3|3"},
        {"a confirmed count that goes back", "1", "1", {"8|3"}, "|8|Polévka|59|3|3"},
        {"one more piece claimed confirmed", "4", "4", {"8|3", "8|1"}, "|8|Polévka|59|4|4"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CloseDesk(table, Item(soup, "8", "Polévka", "59", c.Count, c.Closed), "").value("status", false), true)
            << c.What;
        EXPECT_EQ(Movements(), c.Movements) << c.What;
        ASSERT_EQ(Items(table).size(), 1u) << c.What;
        EXPECT_EQ(Items(table)[0], soup + c.Row) << c.What;
    }
}

// A row named twice in one round, and the id a new item of the round takes named by a later item,
// are the stored rows they name by then: updated in place, not added again.
TEST_F(DeskMethodsTest, CloseDeskSavesARowNamedTwiceOrNamedAfterItsInsertOnce) {
    int table = CreateDesk("Stůl 17");
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), "").value("status", false), true);
    const std::string pivo = FirstColumn(Items(table)[0]);
    // SQLite keeps the last id given out for an AUTOINCREMENT table in `sqlite_sequence`, so one
    // more is the id the next inserted item gets. This lets the round name a row that does not
    // exist yet when it is sent.
    const std::string next =
        std::to_string(std::stoi(Rows("SELECT `seq` FROM `sqlite_sequence` WHERE `name` = 'orders_items'")[0]) + 1);

    // The beer goes to 3 and then 4; the goulash is inserted with 1 and, by the id it just
    // received, set to 2. The last line for a row wins.
    TJson answer = CloseDesk(table,
                             Item(pivo, "5", "Pivo", "45", "3", "2") + "," + Item(pivo, "5", "Pivo", "45", "4", "2") +
                                 "," + Item("0", "6", "Guláš", "120", "1", "0") + "," +
                                 Item(next, "6", "Guláš", "120", "2", "0"),
                             "");
    EXPECT_EQ(answer.value("status", false), true);
    EXPECT_EQ(Items(table), (std::vector<std::string>{pivo + "|5|Pivo|45|4|4", next + "|6|Guláš|120|2|2"}));
    // The first "5|2" is from the earlier round. This round takes 4 − 2 = 2 beers and 2 goulashes,
    // one movement per row by its final count, not one for each line sent.
    EXPECT_EQ(Movements(), (std::vector<std::string>{"5|2", "5|2", "6|2"}));
}

// A round holds the desk's full content: rows named by id are updated, rows left out are deleted,
// and only pieces not yet confirmed go out of stock.
TEST_F(DeskMethodsTest, CloseDeskReplacesTheItemsAndTakesOnlyWhatIsNewFromStock) {
    int table = CreateDesk("Stůl 3");
    NextBroadcast();
    // The third item has product "0", a free item with no product behind it, so it is charged but
    // has no stock to take from.
    TJson first = CloseDesk(table,
                            Item("0", "5", "Pivo", "45", "2", "0") + "," + Item("0", "6", "Guláš", "120", "1", "0") +
                                "," + Item("0", "0", "Obsluha", "10", "1", "0"),
                            "");
    EXPECT_EQ(first.dump(), R"({"status":true,"request_uuid":"u"})");
    std::vector<std::string> items = Items(table);
    ASSERT_EQ(items.size(), 3u);
    // Confirmed; products taken from stock by count - confirmed count; the free item records nothing.
    EXPECT_EQ(items[0].substr(items[0].find('|')), "|5|Pivo|45|2|2");
    EXPECT_EQ(Movements(), (std::vector<std::string>{"5|2", "6|1"}));
    const std::string pivo = items[0].substr(0, items[0].find('|'));
    const std::string gulas = items[1].substr(0, items[1].find('|'));

    // The same content again, with the confirmed counts the server returned: no new movement.
    TJson again = CloseDesk(table, Item(pivo, "5", "Pivo", "45", "2", "2") + "," +
                                       Item(gulas, "6", "Guláš", "120", "1", "1") + "," +
                                       Item(items[2].substr(0, items[2].find('|')), "0", "Obsluha", "10", "1", "1"),
                            "");
    EXPECT_EQ(again.value("status", false), true);
    EXPECT_EQ(Movements(), (std::vector<std::string>{"5|2", "6|1"}));
    // The same ids as before: the rows were kept, not deleted and added again.
    EXPECT_EQ(Items(table), items);

    // One more beer on its row by id, the goulash and the service left out: the beer is updated in
    // place, the others are deleted, one beer more goes out of stock.
    TJson third = CloseDesk(table, Item(pivo, "5", "Pivo", "45", "3", "2"), "");
    EXPECT_EQ(third.value("status", false), true);
    EXPECT_EQ(Items(table), (std::vector<std::string>{pivo + "|5|Pivo|45|3|3"}));
    // Only 3 − 2 = 1 beer is new. Deleting the confirmed goulash writes no movement, so its "6|1"
    // stays in the history.
    EXPECT_EQ(Movements(), (std::vector<std::string>{"5|2", "6|1", "5|1"}));
    EXPECT_EQ(Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"]["sum_price"], "135");
}

TEST_F(DeskMethodsTest, CloseDeskReplacesTheDiscounts) {
    int table = CreateDesk("Stůl 4");
    NextBroadcast();
    const std::string beer = Item("0", "5", "Pivo", "45", "4", "0");
    // 4 × 45 − 20 − 10 = 150, the sum checked below.
    ASSERT_EQ(CloseDesk(table, beer, Discount("0", "20", "20") + "," + Discount("0", "10", "10")).value("status", false),
              true);
    std::vector<std::string> discounts =
        Rows("SELECT `id`, `id_desk`, `id_order`, `real_discount` FROM `discounts` ORDER BY `id`");
    ASSERT_EQ(discounts.size(), 2u);
    const std::string first = discounts[0].substr(0, discounts[0].find('|'));
    const std::string second = discounts[1].substr(0, discounts[1].find('|'));
    EXPECT_EQ(discounts[0], first + "|" + std::to_string(table) + "|0|20");
    EXPECT_EQ(Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"]["sum_price"], "150");

    // The first discount sent with "0": it is no discount, and its old row goes; the second changes.
    const std::string beerAgain = Item(Items(table)[0].substr(0, Items(table)[0].find('|')), "5", "Pivo", "45", "4", "4");
    // The beer is sent again with its id because a round without items would close the desk.
    // Afterwards just the second discount counts: 180 − 15 = 165.
    ASSERT_EQ(CloseDesk(table, beerAgain, Discount(first, "0", "0") + "," + Discount(second, "15", "15"))
                  .value("status", false),
              true);
    EXPECT_EQ(Rows("SELECT `id`, `id_desk`, `id_order`, `real_discount` FROM `discounts` ORDER BY `id`"),
              (std::vector<std::string>{second + "|" + std::to_string(table) + "|0|15"}));
    EXPECT_EQ(Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"]["sum_price"], "165");
}

TEST_F(DeskMethodsTest, CloseDeskClosesADeskWithNothingOfValue) {
    int table = CreateDesk("Stůl 5");
    NextBroadcast();
    // Two items worth 0 and no discount.
    TJson answer = CloseDesk(table, Item("0", "5", "Voda", "0", "2", "0") + "," + Item("0", "0", "Chleba", "0", "1", "0"),
                             "", R"(,"note":"zavřít")");
    EXPECT_EQ(answer.dump(), R"({"status":true,"request_uuid":"u"})");
    TJson desk = Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"];
    EXPECT_NE(desk["closed"], "1899-12-30 00:00:00"); // the unset date of an open desk
    EXPECT_EQ(desk["note"], "");                      // a closed desk keeps no note
    EXPECT_EQ(Ask("Desks", "")["desks"].size(), 0u);
    // The items stay on the closed desk's rows, neither confirmed nor taken from stock.
    std::vector<std::string> items = Items(table);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].substr(items[0].find('|')), "|5|Voda|0|2|0");
    EXPECT_TRUE(Movements().empty());
}

// A round is stored whole or not at all, whether it fails on a value that cannot be read or in the
// database, halfway through the writes.
TEST_F(DeskMethodsTest, CloseDeskThatCannotTakeAnItemLeavesTheDeskAsItWas) {
    int table = CreateDesk("Stůl 6");
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0") + "," + Item("0", "6", "Guláš", "120", "1", "0"),
                        Discount("0", "20", "20"), R"(,"note":"u okna")")
                  .value("status", false),
              true);
    // The broadcasts of the accepted round are taken here, so that the last check of this test
    // would meet one sent by a refused round.
    NextBroadcast();
    NextBroadcast();
    const std::vector<std::string> items = Items(table);
    const std::string pivo = items[0].substr(0, items[0].find('|'));
    const std::string discountId = Rows("SELECT `id` FROM `discounts`")[0];
    const std::vector<std::string> before = MoneyRows();

    // The database refuses one item name, as a full disk or a damaged file would refuse the write.
    Db().Execute("CREATE TRIGGER `refuse_item` BEFORE INSERT ON `orders_items` WHEN NEW.`name` = 'Odmítnuto' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // In every case the beer line comes first and is valid, raising the count from 2 to 5. If
    // items were stored one by one without a way back, that change would remain.
    struct Case {
        const char* What;
        std::string Items;
    } cases[] = {
        {"a confirmed count that is no number",
         Item(pivo, "5", "Pivo", "45", "5", "2") + "," + Item("0", "7", "Kofola", "35", "1", "x")},
        {"an item that is no object", Item(pivo, "5", "Pivo", "45", "5", "2") + R"(,"Kofola")"},
        {"an item the database refuses",
         Item(pivo, "5", "Pivo", "45", "5", "2") + "," + Item("0", "7", "Odmítnuto", "35", "1", "0")},
    };
    for (const Case& c : cases) {
        // The beer changes and a new discount comes before the failing item; none of it stays.
        TJson answer = CloseDesk(table, c.Items, Discount(discountId, "30", "30") + "," + Discount("0", "5", "5"),
                                 R"(,"note":"jinak")");
        EXPECT_EQ(answer.dump(),
                  R"({"status":false,"error_code":"1008","error_message":"Closing desk failed","request_uuid":"u"})")
            << c.What;
        EXPECT_EQ(MoneyRows(), before) << c.What;
    }
    // Every round is in the log, its application key masked.
    std::vector<std::string> requests = HostLogLines("CloseDesk Request: ");
    // The accepted round and the three refused ones: the request is logged whether or not it
    // succeeds.
    EXPECT_EQ(requests.size(), 4u);
    for (const std::string& line : requests) {
        EXPECT_EQ(line.find("demo-app-key"), std::string::npos) << line;
        EXPECT_NE(line.find("*****"), std::string::npos) << line;
    }

    // No broadcast went out for the refused rounds: the next one the others see is this desk's.
    CreateDesk("Stůl 7");
    // Broadcasts arrive in the order they were sent, so one from a refused round would come out
    // here first, with the name "Stůl 6".
    EXPECT_EQ(NextBroadcast()["desk_name"], "Stůl 7");
}

// An unknown desk or a missing id gets a bare answer with neither status nor error, while a known
// desk without one of its two lists gets error 1002.
TEST_F(DeskMethodsTest, CloseDeskWithoutADeskOrItsContentChangesNothing) {
    int table = CreateDesk("Stůl 8");
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "1", "0"), "").value("status", false), true);
    NextBroadcast();
    NextBroadcast();
    const std::vector<std::string> items = Items(table);
    // A missing "items" is not an empty one: an empty array would clear and close the desk, so
    // leaving the member out has to be refused.
    struct Case {
        const char* What;
        std::string Members;
        std::string Answer;
    } cases[] = {
        {"no such desk", R"("id":"999","items":[],"discounts":[])", R"({"request_uuid":"u"})"},
        {"no id", R"("items":[],"discounts":[])", R"({"request_uuid":"u"})"},
        {"no items", R"("id":")" + std::to_string(table) + R"(","discounts":[])",
         R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"u"})"},
        {"no discounts", R"("id":")" + std::to_string(table) + R"(","items":[])",
         R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"u"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ask("CloseDesk", c.Members).dump(), c.Answer) << c.What;
        EXPECT_EQ(Items(table), items) << c.What;
    }
    // The desk is still open with its beer.
    EXPECT_EQ(Ask("Desks", "")["desks"].size(), 1u);
}

TEST_F(DeskMethodsTest, OtherTerminalsReceiveTheDeskContentThenTheDeskList) {
    int table = CreateDesk("Stůl 9");
    // A created desk is announced as desk content with the same members as after a round, and
    // without a desk list following it.
    TJson created = NextBroadcast();
    EXPECT_EQ(MemberNames(created),
              (std::vector<std::string>{"status", "items", "desk_id", "desk_name", "updated_at", "discounts",
                                        "note", "request_uuid"}));
    EXPECT_EQ(created["desk_id"], std::to_string(table));
    EXPECT_EQ(created["request_uuid"], BroadcastUUID);

    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), Discount("0", "10", "10"),
                        R"(,"note":"u okna")")
                  .value("status", false),
              true);
    // The two broadcasts of a round have a fixed order: the content of the desk first, then the
    // list of desks.
    TJson content = NextBroadcast();
    EXPECT_EQ(MemberNames(content),
              (std::vector<std::string>{"status", "items", "desk_id", "desk_name", "updated_at", "discounts",
                                        "note", "request_uuid"}));
    EXPECT_EQ(content["status"], true);
    EXPECT_EQ(content["desk_id"], std::to_string(table));
    EXPECT_EQ(content["desk_name"], "Stůl 9");
    EXPECT_EQ(content["note"], "u okna");
    ASSERT_EQ(content["items"].size(), 1u);
    EXPECT_EQ(content["items"][0]["name"], "Pivo");
    EXPECT_EQ(content["items"][0]["count"], "2");
    // The round was sent with a confirmed count of 0; the others receive it as stored, with both
    // beers confirmed, so their next round starts from the right numbers.
    EXPECT_EQ(content["items"][0]["closed_count"], "2");
    ASSERT_EQ(content["discounts"].size(), 1u);
    EXPECT_EQ(content["discounts"][0]["real_discount"], "10");
    EXPECT_EQ(content["request_uuid"], BroadcastUUID);

    TJson list = NextBroadcast();
    EXPECT_EQ(MemberNames(list), (std::vector<std::string>{"desks", "status", "request_uuid"}));
    ASSERT_EQ(list["desks"].size(), 1u);
    EXPECT_EQ(MemberNames(list["desks"][0]), DeskMembers);
    EXPECT_EQ(list["desks"][0], Ask("DeskByID", R"("id":")" + std::to_string(table) + "\"")["desk"]);
    // 2 × 45 − 10 = 80.
    EXPECT_EQ(list["desks"][0]["sum_price"], "80");
    EXPECT_EQ(list["request_uuid"], BroadcastUUID);
}

// The broadcasts are the very answers a terminal gets when it asks for the desk's content and the
// desk list, byte for byte, with the broadcasts' "request_uuid".
TEST_F(DeskMethodsTest, BroadcastsAreTheAnswersOfTheDeskContentAndTheDeskList) {
    const int table = CreateDesk("Stůl 9");
    const int other = CreateDesk("Stůl 10");
    NextBroadcast();
    NextBroadcast();
    // Gives the second desk some value first, so that the broadcast list compared below has two
    // desks in it.
    ASSERT_EQ(CloseDesk(other, Item("0", "7", "Polévka", "39", "1", "0"), "").value("status", false), true);
    NextBroadcast();
    NextBroadcast();
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo Ležák 12°", "45", "2", "0") + "," +
                                   Item("0", "7", "Polévka", "39", "1", "0"),
                        Discount("0", "10", "10"), R"(,"note":"u okna")")
                  .value("status", false),
              true);
    const std::string content = NextBroadcastText();
    const std::string list = NextBroadcastText();
    // Turns the answer to a request sent with the uuid "b" into the text of its broadcast. It cuts
    // the last member off and adds it again with the broadcast uuid, which works because
    // "request_uuid" closes the object.
    auto asBroadcast = [](std::string aAnswer) {
        const std::string uuid = R"(,"request_uuid":"b"})";
        EXPECT_TRUE(aAnswer.ends_with(uuid)) << aAnswer;
        aAnswer.resize(aAnswer.size() - uuid.size());
        return aAnswer + R"(,"request_uuid":")" + BroadcastUUID + "\"}";
    };
    // Nothing is changed between the broadcast and this request, so times and sums must match too.
    // Comparing text rather than parsed JSON also catches differences in member order, escaping
    // and number format.
    EXPECT_EQ(content, asBroadcast(SendText("ListProductsInDesk", R"("desk_id":")" + std::to_string(table) + "\"", "b")));
    EXPECT_EQ(list, asBroadcast(SendText("Desks", "", "b")));
    EXPECT_EQ(TJson::parse(list)["desks"].size(), 2u);
}

// Whatever the names hold (quotes, a backslash, a control character, characters the terminals'
// code page lacks), every other terminal, on the WebSocket port and on the broadcast port, gets each
// broadcast as the very bytes of the answer it stands for.
TEST_F(DeskMethodsTest, EveryOtherTerminalGetsTheBroadcastsByteForByte) {
    TWebSocketTerminal second("127.0.0.5", Server->WebSocketPort);
    // The three connections from SetUp and this one; as there, the wait makes sure the new
    // terminal misses no broadcast.
    ASSERT_TRUE(Server->WaitConnections(4));
    // One step for all three receivers. It has to be called once for each broadcast, or the second
    // WebSocket terminal falls behind the other two.
    auto next = [&] {
        const std::string text = NextBroadcastText();
        EXPECT_EQ(second.ReceiveText(), text);
        return text;
    };
    auto asBroadcast = [](std::string aAnswer) {
        const std::string uuid = R"(,"request_uuid":"b"})";
        EXPECT_TRUE(aAnswer.ends_with(uuid)) << aAnswer;
        aAnswer.resize(aAnswer.size() - uuid.size());
        return aAnswer + R"(,"request_uuid":")" + BroadcastUUID + "\"}";
    };
    for (const char* name : {"Pivo \"Ležák\" 12°", "C:\\bar\\stůl", "tab\tstůl", "日本 🍺"}) {
        SCOPED_TRACE(name);
        // dump gives a quoted JSON string with its special characters escaped. The outer quotes
        // are cut off because CreateDesk and Item add their own; without the escaping, a quote or
        // a backslash in a name would break the request.
        const std::string quoted = TJson(name).dump();
        const std::string escaped = quoted.substr(1, quoted.size() - 2);
        const int desk = CreateDesk(escaped);
        next();
        // The same name is used for the desk and the item, so it passes through both the content
        // broadcast and the list.
        ASSERT_EQ(CloseDesk(desk, Item("0", "5", escaped, "45", "2", "0"), "").value("status", false), true);
        const std::string content = next();
        const std::string list = next();
        EXPECT_EQ(content, asBroadcast(SendText("ListProductsInDesk", R"("desk_id":")" + std::to_string(desk) + "\"", "b")));
        EXPECT_EQ(list, asBroadcast(SendText("Desks", "", "b")));
    }
}

TEST_F(DeskMethodsTest, CloseDeskHandsTheRoundToTheDeskJob) {
    REQUIRE_CUPS(cups);
    // Copied under their bare names into the working directory, replacing any copy left there by
    // an earlier run.
    for (const char* layout : {"BonTicket.fr3", "BonTicketBar.fr3"})
        std::filesystem::copy_file(std::string(QUELMAR_SOURCE_DIR) + "/layouts/" + layout, layout,
                                   std::filesystem::copy_options::overwrite_existing);
    SetLocalSeting("BonsPrinter", "zebra");
    // The print server may already hold jobs, so the checks below count from this number on.
    const size_t received = cups->ReceivedJobs().size();
    // Product 5 is made in the kitchen: it goes on the kitchen ticket.
    Db().Execute("INSERT OR REPLACE INTO `products` (`id`, `id_category`, `name`, `auto_print_on_close`) "
                 "VALUES (5, 2, 'Pivo', 1)");

    const int table = CreateDesk("Stůl 9");
    ASSERT_EQ(CloseDesk(table, Item("0", "5", "Pivo", "45", "2", "0"), "", R"(,"print":true)").value("status", false),
              true);
    // The job runs apart from the request, which is answered without waiting for it; log and
    // printer are looked at after it has ended.
    WaitForPrintJobs();
    EXPECT_EQ(HostLogLines("Spouštím vlákno pro tisk bonů a odeslání do řízení výroby").size(), 1u);
    // Kitchen production is off, so the job prints the kitchen ticket of the round: the desk, its
    // kitchen item and the pieces.
    EXPECT_EQ(HostLogLines("Neni nastaven rezim rizeni vyroby, nebo je vynuceno tisknuti bonu").size(), 1u);
    // The ticket may reach the print server a little later than the job ends, hence the wait. The
    // exact count after it shows that one ticket came, not two, and ASSERT protects the call to
    // back().
    ASSERT_TRUE(cups->WaitForJobs(received + 1)) << "the ticket did not reach the printer";
    EXPECT_EQ(cups->ReceivedJobs().size(), received + 1);
    const std::string ticket = TCupsTestServer::JobText(cups->ReceivedJobs().back());
    EXPECT_NE(ticket.find("Stůl 9"), std::string::npos) << ticket;
    EXPECT_NE(ticket.find("Pivo"), std::string::npos) << ticket;

    // A refused round starts no job.
    ASSERT_FALSE(CloseDesk(987654, Item("0", "5", "Pivo", "45", "1", "0"), "", R"(,"print":true)").contains("status"));
    WaitForPrintJobs();
    EXPECT_EQ(HostLogLines("Spouštím vlákno pro tisk bonů a odeslání do řízení výroby").size(), 1u);
    // Waits two seconds for a second ticket and expects to run out of time: a look at the count
    // right away could miss one still on its way.
    EXPECT_FALSE(cups->WaitForJobs(received + 2, std::chrono::seconds(2)));
}
