// Paying desks, the till-closing preview, the till closing and the list of the shift's orders, as
// a terminal sees them over TCP, with the database checked behind them.
#include "support/FirstMemberJson.h"
#include "support/RestaurantTest.h"

#include "base/Regional.h"
#include "base/Settings.h"
#include "store/Backups.h"
#include "store/StornoClasses.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// Each name is both a member of the preview answer and a column of `closures`: Sums reads the one
// and ClosureRow builds its SQL from the other. A name added here must exist in both places.
const char* const SumNames[] = {"sum_cash",           "sum_credit_card",     "sum_food_vouchers",
                                "sum_complete",       "sum_not_payed",       "sum_gratis",
                                "sum_delivery_normal", "sum_delivery_takeaway", "sum_storno_count",
                                "sum_storno"};

// The ten sums of a preview, by name.
std::map<std::string, std::string> Sums(const TJson& aAnswer) {
    std::map<std::string, std::string> sums;
    // A missing member yields the marker text, so the comparison of maps shows which sum was
    // absent instead of throwing.
    for (const char* name : SumNames) sums[name] = aAnswer.value(name, "<missing>");
    return sums;
}

} // namespace

// Base of the order tests: it sets up desks and discounts, pays over TCP and reads closures back
// from the database. Amounts are passed and compared as text with a decimal comma, such as "0,5".
class OrderMethodsTest : public TRestaurantTest {
  public:
    OrderMethodsTest() : TRestaurantTest(TCloud::StandIn) {}

  protected:
    // A desk with one item worth aAmount, paid over TCP.
    TJson PayDesk(const std::string& aAmount, const std::string& aMembers) {
        // The counter gives each desk of a test its own name. The 2 comes back as
        // "desk_created_by" in the paid order.
        int desk = SaveDesk("Stůl " + std::to_string(++FDesks), 2);
        SaveItem(desk, 1, aAmount, "1");
        // aMembers is raw JSON without braces, for example "payment_method":"CASH". The comma is
        // added only when there is something to append, since a trailing one would make the
        // request invalid.
        TJson answer = Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + "\"" +
                                                    (aMembers.empty() ? "" : "," + aMembers));
        // Refusals such as 1002 and 1007 carry no "status" member, so the default false makes them
        // fail here too.
        EXPECT_EQ(answer.value("status", false), true) << answer.dump();
        return answer;
    }
    // Reads the closure with the given id, one query per column, and formats the numbers with a
    // decimal comma, so that they can be compared with the texts of a preview.
    std::map<std::string, std::string> ClosureRow(int aID) {
        std::map<std::string, std::string> row;
        for (const char* name : SumNames) {
            long double value = Db().Query(std::string("SELECT `") + name + "` FROM `closures` WHERE `id` = ?", {aID})
                                    ->Field(0)
                                    .AsFloat();
            row[name] = FloatToStrRegional(value);
        }
        return row;
    }

    // A money discount of the whole desk.
    static int SaveDeskDiscount(int aDesk, const std::string& aAmount) {
        // The amount is given twice because with type "$" the entered discount is already its
        // money value.
        return SaveDiscount({{"desk_id", std::to_string(aDesk)},
                             {"discount_type", "$"},
                             {"discount", aAmount},
                             {"real_discount", aAmount}});
    }

  private:
    int FDesks = 0;
};

TEST_F(OrderMethodsTest, PreviewTotalsOrdersByPaymentMethodAndType) {
    struct Order {
        const char* Amount;
        const char* Members;
    };
    // First case: 120 in cash and 80 without a method both land in cash, giving 200, and with 50
    // by card the total is 250, all of it NORMAL. Second case: 30 goes to vouchers, 40 on the
    // enterprise account to gratis, and 5 with an empty method to cash. The take-away sum is 40 +
    // 5 = 45, the normal one 30, the total 75.
    struct Case {
        std::vector<Order> Orders;
        std::map<std::string, std::string> Expected;
    } cases[] = {
        {{{"120", R"("payment_method":"CASH")"}, {"80", ""}, {"50", R"("payment_method":"CREDIT_CARD")"}},
         {{"sum_cash", "200"}, {"sum_credit_card", "50"}, {"sum_food_vouchers", "0"}, {"sum_complete", "250"},
          {"sum_not_payed", "0"}, {"sum_gratis", "0"}, {"sum_delivery_normal", "250"},
          {"sum_delivery_takeaway", "0"}, {"sum_storno_count", "0"}, {"sum_storno", "0"}}},
        {{{"30", R"("payment_method":"TICKET")"},
          {"40", R"("payment_method":"ENTERPRISE_ACCOUNT","order_type":"TAKEAWAY")"},
          {"5", R"("payment_method":"","order_type":"TAKEAWAY")"}},
         {{"sum_cash", "5"}, {"sum_credit_card", "0"}, {"sum_food_vouchers", "30"}, {"sum_complete", "75"},
          {"sum_not_payed", "0"}, {"sum_gratis", "40"}, {"sum_delivery_normal", "30"},
          {"sum_delivery_takeaway", "45"}, {"sum_storno_count", "0"}, {"sum_storno", "0"}}},
    };
    for (const Case& c : cases) {
        for (const Order& order : c.Orders) PayDesk(order.Amount, order.Members);
        TJson preview = Ask("SumOrdersToByClose");
        // The names are compared as a list, so their order in the answer is part of the check.
        EXPECT_EQ(MemberNames(preview),
                  (std::vector<std::string>{
                      "status", "sum_cash", "sum_credit_card", "sum_food_vouchers", "sum_complete",
                      "sum_not_payed", "sum_gratis", "sum_delivery_normal", "sum_delivery_takeaway",
                      "sum_storno_count", "sum_storno", "storno_items", "request_uuid"}));
        EXPECT_EQ(Sums(preview), c.Expected);
        EXPECT_EQ(preview["storno_items"], TJson::array());
        // The preview changes nothing.
        EXPECT_EQ(Count("closures"), 0);
        // An `id_closure` of 0 marks an order that no closing has taken yet.
        EXPECT_EQ(Count("orders", "`id_closure` = 0"), static_cast<int>(c.Orders.size()));
        // Starts the next case on fresh data, otherwise its sums would include the orders before
        // it. SetUp must follow, also after the last case, because the framework calls TearDown
        // once more when the test ends.
        TearDown();
        SetUp();
    }
}

TEST_F(OrderMethodsTest, OpenDeskCountsUnroundedInPreviewAndWholeInClosure) {
    PayDesk("120", "");
    int open = SaveDesk("Terasa", 2);
    // Price 100, count 1 and discount 0,5 leave 99,5 to pay.
    SaveItem(open, 2, "100", "1", "0,5"); // 99.5 still standing on the desk
    TJson preview = Ask("SumOrdersToByClose");
    // The preview shows the open amount as it is, while the closure stored below holds it rounded
    // to 100. The total counts paid orders only, so it stays at 120.
    EXPECT_EQ(preview["sum_not_payed"], "99,5");
    EXPECT_EQ(preview["sum_complete"], "120");

    TJson closed = Ask("CloseNewOrders", R"("user_id":"4")");
    EXPECT_EQ(closed.dump(), R"({"status":true,"request_uuid":"u"})");
    ASSERT_EQ(Count("closures"), 1);
    // There is just one closure at this point, so the highest id is the one made by this request.
    std::map<std::string, std::string> row = ClosureRow(std::stoi(Value("SELECT MAX(`id`) FROM `closures`")));
    EXPECT_EQ(row["sum_not_payed"], "100");
    EXPECT_EQ(row["sum_complete"], "120");
    EXPECT_EQ(row["sum_cash"], "120");
    EXPECT_EQ(Value("SELECT `id_user` FROM `closures`"), "4");
    // The open desk stays open with its item.
    EXPECT_EQ(Count("orders_items", "`id_desk` = " + std::to_string(open)), 1);
}

// Pays 120 in cash and 50 by card, leaves 99,5 open and stores one storno, then closes twice. The
// first closure must take the paid orders and the storno; the second finds just the open desk
// again.
TEST_F(OrderMethodsTest, SecondClosingInARowTakesNothingButTheOpenDesks) {
    PayDesk("120", "");
    PayDesk("50", R"("payment_method":"CREDIT_CARD")");
    SaveItem(SaveDesk("Terasa", 2), 2, "100", "1", "0,5");
    Db();
    TDataStorno storno;
    storno.IDUser = 2;
    storno.IDProduct = 7;
    storno.Name = "Pivo \"12\"";
    storno.Count = 2;
    storno.Price = 45;
    storno.ToWareHouse = true;
    // A fixed time, so that the "created_at" text of the preview can be compared exactly.
    storno.CreatedAt = EncodeDateTime({2024, 5, 7, 12, 0, 0, 0});
    ASSERT_TRUE(storno.Save());

    TJson preview = Ask("SumOrdersToByClose");
    // The count adds up pieces, not rows: one storno row with count 2 gives "2", and 2 * 45 gives
    // "90".
    EXPECT_EQ(preview["sum_storno_count"], "2");
    EXPECT_EQ(preview["sum_storno"], "90");
    ASSERT_EQ(preview["storno_items"].size(), 1u);
    const TJson& item = preview["storno_items"][0];
    EXPECT_EQ(MemberNames(item), (std::vector<std::string>{"id", "id_user", "id_product", "name", "price",
                                                           "count", "to_warehouse", "created_at"}));
    EXPECT_EQ(item["id_user"], "2");
    EXPECT_EQ(item["id_product"], "7");
    // Double quotes in the stored name come back as single quotes.
    EXPECT_EQ(item["name"], "Pivo '12'");
    EXPECT_EQ(item["price"], "45");
    EXPECT_EQ(item["count"], "2");
    EXPECT_EQ(item["to_warehouse"], "1");
    EXPECT_EQ(item["created_at"], "2024-05-07 12:00:00");

    EXPECT_EQ(Ask("CloseNewOrders").value("status", false), true);
    // A "user_id" that is no number does not stop the closing; the closure is stored with user 0,
    // as checked below.
    EXPECT_EQ(Ask("CloseNewOrders", R"("user_id":"abc")").value("status", false), true);
    ASSERT_EQ(Count("closures"), 2);
    // With exactly two closures, asserted above, the lowest and highest ids are the first and the
    // second.
    const int first = std::stoi(Value("SELECT MIN(`id`) FROM `closures`"));
    const int second = std::stoi(Value("SELECT MAX(`id`) FROM `closures`"));
    std::map<std::string, std::string> firstRow = ClosureRow(first);
    // 120 + 50 = 170 paid; the open 99,5 is rounded to 100 and kept out of this total.
    EXPECT_EQ(firstRow["sum_complete"], "170");
    EXPECT_EQ(firstRow["sum_cash"], "120");
    EXPECT_EQ(firstRow["sum_credit_card"], "50");
    EXPECT_EQ(firstRow["sum_not_payed"], "100");
    EXPECT_EQ(firstRow["sum_storno_count"], "0"); // the closing leaves the storno sums out
    EXPECT_EQ(firstRow["sum_storno"], "0");
    std::map<std::string, std::string> secondRow = ClosureRow(second);
    // The desk left open is counted again in the second closure, because a closing does not change
    // it. The other nine sums must be 0.
    for (const char* name : SumNames)
        EXPECT_EQ(secondRow[name], std::string(name) == "sum_not_payed" ? "100" : "0") << name;
    EXPECT_EQ(Value("SELECT `id_user` FROM `closures` WHERE `id` = ?", {second}), "0");

    // Everything was stamped by the first closing and stays so.
    EXPECT_EQ(Count("orders", "`id_closure` = " + std::to_string(first)), 2);
    // Rows not yet closed hold a date before this bound: the empty date is written as 1899-12-30.
    // Year-first dates sort correctly as text, so a plain comparison tells open from closed.
    EXPECT_EQ(Count("orders", "`closed` < '1902-09-26 00:00:00'"), 0);
    EXPECT_EQ(Count("storno", "`id_closure` = " + std::to_string(first)), 1);
    EXPECT_EQ(Count("storno", "`closed` < '1902-09-26 00:00:00'"), 0);

    // Closed orders and stornos drop out of the preview, which starts again from zero.
    TJson after = Ask("SumOrdersToByClose");
    EXPECT_EQ(after["sum_complete"], "0");
    EXPECT_EQ(after["sum_storno_count"], "0");
    EXPECT_EQ(after["storno_items"], TJson::array());
}

TEST_F(OrderMethodsTest, ListShowsTheShiftsOrdersUntilTheClosing) {
    // Gives user 3 a name for the list. User 9, who creates the second order, is not added, to
    // reach the fallback name.
    Db().ExecuteInsert("INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (3, 'Eva', '', 3333, 0)");
    int desk = SaveDesk("Stůl 7", 2);
    SaveItem(desk, 1, "100", "2");
    SaveItem(desk, 2, "30", "1");
    // The order is worth 2 * 100 + 1 * 30 - 20 = 210.
    SaveDeskDiscount(desk, "20");
    ASSERT_EQ(Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + R"(","created_by":"3")")
                  .value("status", false),
              true);
    PayDesk("50", R"("created_by":"9")");

    TJson list = Ask("ListNotClosedOrders");
    EXPECT_EQ(MemberNames(list), (std::vector<std::string>{"status", "orders", "request_uuid"}));
    ASSERT_EQ(list["orders"].size(), 2u);
    const TJson& first = list["orders"][0];
    EXPECT_EQ(first["desk_id"], std::to_string(desk));
    EXPECT_EQ(first["total"], "210");
    EXPECT_EQ(first["user_name"], "Eva");
    EXPECT_EQ(first["desk_name"], "Stůl 7");
    EXPECT_EQ(first["discount"], "20"); // the money value of the desk discounts
    EXPECT_EQ(first["discount_type"], "$");
    // In this list the count is that of the order's lines, two here, not of pieces, which would be
    // three. The answer to CreateOrderByDesk gives "0" instead.
    EXPECT_EQ(first["items_count"], "2");
    EXPECT_EQ(first["items"].size(), 2u);
    // The name shown when the order's creator is not found among the users.
    EXPECT_EQ(list["orders"][1]["user_name"], "Neznámý");
    EXPECT_EQ(list["orders"][1]["discount"], "0");

    ASSERT_EQ(Ask("CloseNewOrders").value("status", false), true);
    // An empty shift still answers with an "orders" array, not with the member left out.
    EXPECT_EQ(SendText("ListNotClosedOrders", "", "l2"), R"({"status":true,"orders":[],"request_uuid":"l2"})");
}

// Follows one payment through its effects: the answer, the broadcast, the rows moved from desk to
// order, the closed desk and the order number.
TEST_F(OrderMethodsTest, PayingMovesTheDeskOntoTheOrder) {
    // Set here explicitly because the expected "sync_type" and "eet_enabled" depend on EET being
    // off.
    SetLocalSeting("SendTakeAwayEET", "0");
    int desk = SaveDesk("Stůl 3", 2);
    int beer = SaveItem(desk, 4, "45", "2");
    int soup = SaveItem(desk, 5, "60", "1", "10");
    int discount = SaveDeskDiscount(desk, "15");

    // Run gives back the response object instead of its text, which makes the broadcast fields
    // visible to the test.
    auto response = Run("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) +
                                                 R"(","note":"bez cibule","datetime_local":"2024-05-07 19:30:00",)"
                                                 R"("created_by":"2")");
    ASSERT_NE(response, nullptr);
    const TJson& answer = response->GetJsonObject();
    EXPECT_EQ(MemberNames(answer), (std::vector<std::string>{"status", "order", "request_uuid"}));
    EXPECT_EQ(answer["status"], true);
    EXPECT_TRUE(response->BroadcastPending);
    // The size is asserted before the first element is read. The broadcast lists no items, which
    // fits a desk that has just been emptied.
    ASSERT_EQ(response->BroadcastResponse.size(), 1u);
    EXPECT_EQ(TJson::parse(response->BroadcastResponse[0])["items"], TJson::array());
    const TJson& order = answer["order"];
    const std::string orderID = order["id"];
    // "items" stands twice at the end, and the list of names keeps both. A terminal's reading
    // depends on their order, so neither may be dropped or moved.
    EXPECT_EQ(MemberNames(order), (std::vector<std::string>{"id",
                                                            "desk_id",
                                                            "quelmar_id",
                                                            "number",
                                                            "type",
                                                            "source",
                                                            "payment_method",
                                                            "desk_created_by",
                                                            "note",
                                                            "sync_type",
                                                            "uuid",
                                                            "eet_enabled",
                                                            "eet_synced",
                                                            "eet_message",
                                                            "pkp",
                                                            "bkp",
                                                            "fik",
                                                            "synced",
                                                            "qm_synced",
                                                            "closed",
                                                            "take_date",
                                                            "datetime_local",
                                                            "created_by",
                                                            "created_at",
                                                            "total",
                                                            "user_name",
                                                            "desk_name",
                                                            "items_count",
                                                            "discount",
                                                            "discount_type",
                                                            "items",
                                                            "items"}));
    EXPECT_EQ(order["desk_id"], std::to_string(desk));
    EXPECT_EQ(order["number"], "1");
    EXPECT_EQ(order["type"], "NORMAL");
    EXPECT_EQ(order["source"], "BAR");
    EXPECT_EQ(order["payment_method"], "CASH");
    EXPECT_EQ(order["desk_created_by"], "2");
    EXPECT_EQ(order["note"], "bez cibule");
    EXPECT_EQ(order["sync_type"], "OFFLINE"); // EET is off
    EXPECT_EQ(order["eet_enabled"], "0");
    EXPECT_EQ(order["eet_message"], "");
    EXPECT_EQ(order["datetime_local"], "2024-05-07 19:30:00");
    EXPECT_EQ(order["created_by"], "2");
    EXPECT_EQ(order["total"], "125"); // 90 + 60 - 10 - 15
    // This count goes with the first, empty "items" list and not with the two lines after it.
    EXPECT_EQ(order["items_count"], "0");
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(order["uuid"].get<std::string>().size(), 36u);
    // The tree's first "items" is the order's own, empty; the lines are the second one.
    EXPECT_EQ(order["items"], TJson::array());
    // Parsing the written text keeps the last of two members with the same name, which is how the
    // lines are reached.
    const TJson lines = TJson::parse(response->ToString())["order"]["items"];
    ASSERT_EQ(lines.size(), 2u);
    const TJson& line = lines[0];
    EXPECT_EQ(MemberNames(line),
              (std::vector<std::string>{"id", "order_id", "product_id", "name", "price", "vat_type", "count",
                                        "closed_count", "in_stocks", "is_takeaway", "is_half"}));
    // The line keeps the id it had on the desk: the rows are moved to the order, not copied.
    EXPECT_EQ(line["id"], std::to_string(beer));
    EXPECT_EQ(line["order_id"], orderID);
    EXPECT_EQ(line["product_id"], "4");
    EXPECT_EQ(line["price"], "45");
    EXPECT_EQ(line["count"], "2");
    EXPECT_EQ(line["is_half"], "0");
    EXPECT_EQ(lines[1]["id"], std::to_string(soup));

    // Items and discounts belong to the order now; the desk is closed.
    EXPECT_EQ(Count("orders_items", "`id_order` = " + orderID + " AND `id_desk` = 0"), 2);
    // Joins both ids into one text, so a single query shows that the discount gained the order and
    // lost the desk.
    EXPECT_EQ(Value("SELECT `id_order` || '/' || `id_desk` FROM `discounts` WHERE `id` = ?", {discount}),
              orderID + "/0");
    // Compared as text: a real closing date sorts after "1902", the empty date 1899-12-30 before
    // it.
    EXPECT_GT(Value("SELECT `closed` FROM `desks` WHERE `id` = ?", {desk}), "1902");
    EXPECT_EQ(Value("SELECT `sync_type` FROM `orders` WHERE `id` = ?", {orderID}), "OFFLINE");
    EXPECT_EQ(Count("orders"), 1);

    // The next order takes the next number.
    const int bar = SaveDesk("Bar", 2);
    SaveItem(bar, 1, "10", "1");
    // Numbers run on across desks: the first order, from another desk, had number 1.
    EXPECT_EQ(Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(bar) + "\"")["order"]["number"], "2");
}

// Fixes the whole answer byte by byte, including the order of members and the doubled "items", and
// then shows what two kinds of JSON readers make of it.
TEST_F(OrderMethodsTest, PaidOrderAnswersItsEmptyItemsThenTheLines) {
    SetLocalSeting("SendTakeAwayEET", "0");
    // Stops the clock so that "created_at" has a known value; it is released right after the
    // request.
    SetClockForTesting([] { return EncodeDateTime({2024, 5, 7, 14, 3, 7, 0}); });
    const int desk = SaveDesk("Stůl 3", 2);
    const int beer = SaveItem(desk, 4, "45", "2");
    // Half a portion at 39 adds 19,5 to the 90 for two beers. The sum of 109,5 appears in the
    // answer as the whole number 110.
    const int soup = SaveItem({{"desk_id", std::to_string(desk)},
                               {"product_id", "5"},
                               {"name", "1/2 Polévka"},
                               {"price", "39"},
                               {"vat", "21"},
                               {"vat_type", "FULL"},
                               {"count", "0,5"},
                               {"closed_count", "0,5"},
                               {"is_half", "1"}});
    const std::string answer = SendText("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + R"(")", "p1");
    SetClockForTesting({});
    // The order id and the UUID are generated, so they are taken from the answer itself; the
    // remaining members are compared with fixed texts or with ids known from the setup.
    const TJson read = TJson::parse(answer);
    const std::string id = read["order"]["id"];
    // The stretch that both lines have in common, from the end of the line id to the start of the
    // product id.
    const std::string line = R"(","order_id":")" + id + R"(","product_id":")";
    EXPECT_EQ(answer,
              R"({"status":true,"order":{"id":")" + id + R"(","desk_id":")" + std::to_string(desk) +
                  R"(","quelmar_id":"0","number":"1","type":"NORMAL","source":"BAR","payment_method":"CASH",)"
                  R"("desk_created_by":"2","note":"","sync_type":"OFFLINE","uuid":")" +
                  read["order"]["uuid"].get<std::string>() +
                  R"(","eet_enabled":"0","eet_synced":"1899-12-30 00:00:00","eet_message":"","pkp":"","bkp":"",)"
                  R"("fik":"","synced":"0","qm_synced":"1899-12-30 00:00:00","closed":"1899-12-30 00:00:00",)"
                  R"("take_date":"1899-12-30 00:00:00","datetime_local":"1899-12-30 00:00:00","created_by":"0",)"
                  R"("created_at":"2024-05-07 14:03:07","total":"110","user_name":"","desk_name":"",)"
                  R"("items_count":"0","discount":"0","discount_type":"","items":[],"items":[{"id":")" +
                  std::to_string(beer) + line +
                  R"(4","name":"item 4","price":"45","vat_type":"FULL","count":"2","closed_count":"2",)"
                  R"("in_stocks":"0","is_takeaway":"0","is_half":"0"},{"id":")" +
                  std::to_string(soup) + line +
                  R"(5","name":"1/2 Polévka","price":"39","vat_type":"FULL","count":"0,5","closed_count":"0,5",)"
                  R"("in_stocks":"0","is_takeaway":"0","is_half":"1"}]},"request_uuid":"p1"})");

    // A reader that keeps the last member finds the lines, one that keeps the first the empty list.
    EXPECT_EQ(read["order"]["items"].size(), 2u);
    EXPECT_EQ(read["order"]["items_count"], "0");
    // Reads the same text with the opposite rule for repeated names, so the empty first list is
    // found.
    const TJson first = ParseKeepingFirstMember(answer);
    EXPECT_EQ(first["order"]["items"], TJson::array());
    EXPECT_EQ(first["order"]["items_count"], "0");
    EXPECT_EQ(first["status"], true);
}

TEST_F(OrderMethodsTest, ATakeAwayOrderAnswersTheTotalItIsClosedWith) {
    // Kofola: 45 eaten in (FULL), 42 taken away (REDUCED); the desk holds it at the eat-in price.
    ASSERT_TRUE(Db().Execute("INSERT INTO `products` (`id`, `id_category`, `name`, `price_normal`, `price_delivery`, "
                             "`vat_normal`, `vat_takeaway`) VALUES (7, 1, 'Kofola', 45, 42, 'FULL', 'REDUCED')"));
    int desk = SaveDesk("S sebou", 2);
    // The desk is saved at the eat-in price, 2 * 45 = 90. Paying it as TAKEAWAY must replace the
    // price by 42, giving 84.
    SaveItem(desk, 7, "45", "2");
    TJson answer =
        Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + R"(","order_type":"TAKEAWAY")");
    ASSERT_EQ(answer.value("status", false), true) << answer.dump();
    EXPECT_EQ(answer["order"]["items"][0]["price"], "42");
    EXPECT_EQ(answer["order"]["total"], "84");
    // The preview reads the stored order, so this proves that the answered total and the one used
    // for the closing are the same.
    EXPECT_EQ(Ask("SumOrdersToByClose")["sum_complete"], "84");
}

// Two kinds of refusal: an unknown desk gives 1007 and an unknown terminal gives 1002, even though
// the desk it names exists. The checks at the end cover both.
TEST_F(OrderMethodsTest, PayingAnUnknownDeskOrAsAnUnknownTerminalChangesNothing) {
    int desk = SaveDesk("Stůl 1", 2);
    SaveItem(desk, 1, "100", "1");
    struct Case {
        std::string Members;
        std::string Answer;
    } cases[] = {
        {R"("desk_id":"999")", R"({"error_code":"1007","error_message":"Desk not found","request_uuid":"u"})"},
        {R"("desk_id":"abc")", R"({"error_code":"1007","error_message":"Desk not found","request_uuid":"u"})"},
        {"", R"({"error_code":"1007","error_message":"Desk not found","request_uuid":"u"})"},
    };
    // An id that does not exist, one that is no number and a missing one are answered alike.
    for (const Case& c : cases) EXPECT_EQ(SendText("CreateOrderByDesk", c.Members), c.Answer) << c.Members;

    // A terminal that is not stored.
    EXPECT_EQ(SendText("CreateOrderByDesk",
                       R"("device_id":"BAR-OTHER","desk_id":")" + std::to_string(desk) + "\"", "x"),
              R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"x"})");
    // The other three methods refuse the unknown terminal too, so it can neither read sums nor
    // close the till.
    for (const char* method : {"SumOrdersToByClose", "CloseNewOrders", "ListNotClosedOrders"}) {
        EXPECT_EQ(SendText(method, R"("device_id":"BAR-OTHER")", "y"),
                  R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"y"})");
    }

    EXPECT_EQ(Count("orders"), 0);
    EXPECT_EQ(Count("closures"), 0);
    EXPECT_EQ(Count("orders_items", "`id_desk` = " + std::to_string(desk)), 1);
    // SQLite gives the comparison as 1 when true, so "1" means that the desk is still open.
    EXPECT_EQ(Value("SELECT `closed` < '1902-09-26 00:00:00' FROM `desks` WHERE `id` = ?", {desk}), "1");
}

TEST_F(OrderMethodsTest, AFailedPaymentLeavesTheDeskAsItWas) {
    int desk = SaveDesk("Stůl 2", 2);
    SaveItem(desk, 1, "100", "1");
    SaveDeskDiscount(desk, "10");
    // The desk cannot be closed: the whole payment is rolled back.
    ASSERT_TRUE(Db().Execute("CREATE TRIGGER `no_close` BEFORE UPDATE ON `desks` "
                             "BEGIN SELECT RAISE(ABORT, 'desk locked'); END"));
    // The trigger aborts the update that closes the desk, so whatever the payment wrote besides
    // must be undone with it.
    TJson answer = Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + "\"");
    // A failure while working answers with "status":false and code 1000, unlike refused input,
    // which has no "status" member.
    EXPECT_EQ(answer.dump(),
              R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"u"})");
    EXPECT_EQ(Count("orders"), 0);
    // Both ids are checked: a line that got its order but kept its desk would show a payment
    // undone only in part.
    EXPECT_EQ(Count("orders_items", "`id_desk` = " + std::to_string(desk) + " AND `id_order` = 0"), 1);
    EXPECT_EQ(Count("discounts", "`id_desk` = " + std::to_string(desk) + " AND `id_order` = 0"), 1);
    EXPECT_EQ(Value("SELECT `closed` < '1902-09-26 00:00:00' FROM `desks` WHERE `id` = ?", {desk}), "1");

    // With the obstacle gone the same desk can be paid, for 100 - 10 = 90, so the failure left
    // nothing behind that blocks it.
    ASSERT_TRUE(Db().Execute("DROP TRIGGER `no_close`"));
    EXPECT_EQ(Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + "\"")["order"]["total"],
              "90");
}

TEST_F(OrderMethodsTest, ARepeatedPaymentIsAnsweredFromItsOrder) {
    int desk = SaveDesk("Stůl 5", 2);
    SaveItem(desk, 1, "100", "1");
    SaveDeskDiscount(desk, "10");
    const std::string members = R"("desk_id":")" + std::to_string(desk) + R"(","payment_method":"CREDIT_CARD")";
    // The answer is kept as text, because the repeated request must return the same bytes,
    // including the generated order id and UUID.
    const std::string first = SendText("CreateOrderByDesk", members, "pay-1");
    ASSERT_EQ(TJson::parse(first).value("status", false), true) << first;
    EXPECT_EQ(TJson::parse(first)["order"]["total"], "90");

    // The answer was lost and the terminal asks again: the same answer, no second order.
    EXPECT_EQ(SendText("CreateOrderByDesk", members, "pay-1"), first);
    EXPECT_EQ(Count("orders"), 1);

    // Asked again without the request id (or with another): the desk has nothing to pay.
    for (const char* uuid : {"", "pay-2"}) {
        // A desk already paid counts as not found, so a second payment under another id, or
        // without one, cannot create an order.
        EXPECT_EQ(SendText("CreateOrderByDesk", members, uuid),
                  std::string(R"({"error_code":"1007","error_message":"Desk not found","request_uuid":")") + uuid +
                      "\"}");
    }
    EXPECT_EQ(Count("orders"), 1);
    // The amount is counted once in spite of the repeated requests.
    EXPECT_EQ(Ask("SumOrdersToByClose")["sum_complete"], "90");

    // The request id of another desk's payment pays this desk.
    int next = SaveDesk("Stůl 6", 2);
    SaveItem(next, 1, "50", "1");
    // A request counts as repeated only if request id and desk both match. Here "pay-1" comes with
    // another desk, so a second order is made, for 50.
    TJson other = TJson::parse(SendText("CreateOrderByDesk", R"("desk_id":")" + std::to_string(next) + "\"", "pay-1"));
    EXPECT_EQ(other["order"]["total"], "50");
    EXPECT_EQ(Count("orders"), 2);
}

TEST_F(OrderMethodsTest, APaymentOfAnUnknownKindOrTimeChangesNothing) {
    int desk = SaveDesk("Stůl 7", 2);
    SaveItem(desk, 1, "100", "1");
    const std::string refused = R"({"error_code":"1002","error_message":"Unknown input data","request_uuid":"u"})";
    // An unknown payment method, a known one in lower case, an unknown order type, and three local
    // times: no date at all, a day-first date, and one with month 13 and day 45.
    for (const char* more : {R"("payment_method":"BITCOIN")", R"("payment_method":"cash")", R"("order_type":"DELIVERY")",
                             R"("datetime_local":"garbage")", R"("datetime_local":"07.05.2024 14:03")",
                             R"("datetime_local":"2024-13-45 10:00:00")"}) {
        EXPECT_EQ(SendText("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + "\"," + more), refused)
            << more;
    }
    // The refusals must come before anything is written: no order exists, and the line and the
    // open desk are untouched.
    EXPECT_EQ(Count("orders"), 0);
    EXPECT_EQ(Count("orders_items", "`id_desk` = " + std::to_string(desk)), 1);
    EXPECT_EQ(Value("SELECT `closed` < '1902-09-26 00:00:00' FROM `desks` WHERE `id` = ?", {desk}), "1");

    // Every known method and type, with or without a local time, is paid and lands in its buckets.
    TJson paid = PayDesk("40", R"("payment_method":"TICKET","order_type":"TAKEAWAY","datetime_local":"")");
    // The one order is the whole shift, so the voucher and take-away sums must each equal the
    // total. Its empty "datetime_local" was accepted like a missing one.
    TJson sums = Ask("SumOrdersToByClose");
    EXPECT_EQ(sums["sum_food_vouchers"], sums["sum_complete"]);
    EXPECT_EQ(sums["sum_delivery_takeaway"], sums["sum_complete"]);
}

TEST_F(OrderMethodsTest, TakeAwayPricesAreSetWithinThePayment) {
    // Two lines whose take-away price differs from the eat-in one; the second cannot be re-priced.
    ASSERT_TRUE(Db().Execute("INSERT INTO `products` (`id`, `id_category`, `name`, `price_normal`, `price_delivery`, "
                             "`vat_normal`, `vat_takeaway`) VALUES (7, 1, 'Kofola', 45, 42, 'FULL', 'REDUCED'), "
                             "(8, 1, 'Limonáda', 40, 38, 'FULL', 'REDUCED')"));
    int desk = SaveDesk("S sebou 2", 2);
    SaveItem(desk, 7, "45", "2");
    SaveItem(desk, 8, "40", "1");
    // Fires for product 8 alone, and only when its price really changes. The line of product 7 can
    // therefore be re-priced before the failure, and the rollback has to restore it.
    ASSERT_TRUE(Db().Execute("CREATE TRIGGER `keep_price` BEFORE UPDATE OF `price` ON `orders_items` "
                             "WHEN OLD.`id_product` = 8 AND NEW.`price` <> OLD.`price` "
                             "BEGIN SELECT RAISE(ABORT, 'price kept'); END"));
    TJson answer =
        Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + R"(","order_type":"TAKEAWAY")");
    EXPECT_EQ(answer.dump(),
              R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"u"})");
    // Nothing was paid, and no line carries a take-away price.
    EXPECT_EQ(Count("orders"), 0);
    // The inner query sorts by id before the prices are joined, so the text is in the order in
    // which the lines were saved. SQLite writes real numbers with a decimal, hence "45.0".
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(`price`, '/') FROM (SELECT `price` FROM `orders_items` WHERE `id_desk` = ? "
                    "ORDER BY `id`)",
                    {desk}),
              "45.0/40.0");

    ASSERT_TRUE(Db().Execute("DROP TRIGGER `keep_price`"));
    // The retry re-prices both lines: 2 * 42 + 1 * 38 = 122, against 130 at eat-in prices.
    EXPECT_EQ(Ask("CreateOrderByDesk", R"("desk_id":")" + std::to_string(desk) + R"(","order_type":"TAKEAWAY")")
                  ["order"]["total"],
              "122");
}

// Makes the stamping of the stornos fail, to show that the closure row and the stamps on the
// orders are undone together with it.
TEST_F(OrderMethodsTest, AFailedClosingStampsNothing) {
    PayDesk("120", "");
    ASSERT_TRUE(Db().Execute("CREATE TRIGGER `no_stamp` BEFORE UPDATE ON `storno` "
                             "BEGIN SELECT RAISE(ABORT, 'storno locked'); END"));
    Db();
    // The trigger reacts to updates only, so this new row can still be inserted. Without a storno
    // row there would be nothing for the closing to update, and it would not fail.
    TDataStorno storno;
    storno.Name = "Polévka";
    storno.Count = 1;
    storno.Price = 40;
    ASSERT_TRUE(storno.Save());
    TJson answer = Ask("CloseNewOrders");
    EXPECT_EQ(answer.dump(),
              R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"u"})");
    EXPECT_EQ(Count("closures"), 0);
    // The paid order is as it was before the attempt: it belongs to no closure and its closing
    // date is still the empty one. Paying alone does not set that date.
    EXPECT_EQ(Count("orders", "`id_closure` = 0 AND `closed` < '1902-09-26 00:00:00'"), 1);
    // The shift's sum is still complete, so the closing can be tried again without losing an
    // order.
    EXPECT_EQ(Ask("SumOrdersToByClose")["sum_complete"], "120");
}

TEST_F(OrderMethodsTest, ClosingLeavesACopyOfTheDatabaseWithTheClosure) {
    PayDesk("120", "");
    // Paying makes no backup, so the copy found later comes from the closing.
    EXPECT_TRUE(BackupFilesOf(Hash).empty());
    ASSERT_EQ(Ask("CloseNewOrders").value("status", false), true);
    const std::vector<std::string> copies = BackupFilesOf(Hash);
    // The count is asserted first because the next step opens the first entry.
    ASSERT_EQ(copies.size(), 1u);
    // The names are relative to the backups folder. Opening read-only keeps the test from changing
    // the copy it checks.
    SQLite::Database copy(DataFolder + "/backups/" + copies[0], SQLite::OPEN_READONLY);
    EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
    // The copy already contains the closure, so it was taken after the closing had been written
    // and not before.
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM `closures`").getInt(), 1);
    EXPECT_EQ(copy.execAndGet("SELECT `sum_complete` FROM `closures`").getDouble(), 120.0);
    // The order in the copy carries the id of the closure, so the copy holds the stamps as well as
    // the sums.
    EXPECT_EQ(copy.execAndGet("SELECT COUNT(*) FROM `orders` WHERE `id_closure` = (SELECT `id` FROM `closures`)").getInt(),
              1);
}
