// The items on a desk as the terminals see them: the desk's content, storno and transfer of items,
// over real TCP and WebSocket connections with the cloud stand-in behind the server.
#include "api/DeskBroadcast.h"
#include "base/DateTime.h"
#include "base/TerminalRequest.h"
#include "store/DBClasses.h"
#include "store/ProductsClasses.h"
#include "store/RestaurantScope.h"
#include "support/FirstMemberJson.h"
#include "support/RestaurantTest.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace {

TDateTime Noon() {
    return EncodeDateTime({2024, 5, 7, 14, 3, 7, 0});
}

class DeskItemsTest : public TRestaurantTest {
  protected:
    void SetUp() override {
        const TDateTime noon = Noon();
        // Set before the base class prepares the restaurant, so anything stamped during that
        // set-up bears the fixed time too.
        SetClockForTesting([noon] { return noon; });
        TRestaurantTest::SetUp();
    }
    void TearDown() override {
        TRestaurantTest::TearDown();
        // Comes after the base tear-down, so the fixed clock holds until the restaurant is closed
        // and does not reach later tests in the same process.
        SetClockForTesting({});
    }

    // An item of the desk as the terminals send it.
    static int Item(int aDesk, int aProduct, const std::string& aName, const std::string& aPrice,
                    const std::string& aCount, const std::string& aClosedCount,
                    TJson aMore = TJson::object()) {
        // Numbers go as text, the way the terminals send them, with a decimal comma. The VAT of 21
        // and "FULL" are defaults that aMore can replace.
        TJson item = {{"desk_id", std::to_string(aDesk)},
                      {"product_id", std::to_string(aProduct)},
                      {"name", aName},
                      {"price", aPrice},
                      {"vat", "21"},
                      {"vat_type", "FULL"},
                      {"count", aCount},
                      {"closed_count", aClosedCount}};
        // A member of aMore with the same name overwrites the default, others are added:
        // {"is_half", "1"} makes a half portion and leaves the rest alone.
        for (auto it = aMore.begin(); it != aMore.end(); ++it)
            item[it.key()] = it.value();
        return SaveItem(item);
    }
    // The rows of a desk as "id:count/closed" in id order.
    static std::vector<std::string> Rows(int aDesk) {
        // The counts are read straight from the database and so have a decimal point, "1.5/1.5",
        // where the answers to the terminals write "1,5".
        std::vector<std::string> rows;
        auto q = Db().Query("SELECT `id`, `count`, `closed_count` FROM `orders_items` WHERE `id_desk` = ? "
                            "ORDER BY `id`",
                            {aDesk});
        for (; !q->Eof(); q->Next())
            rows.push_back(q->Field(0).AsString() + ":" + q->Field(1).AsString() + "/" +
                           q->Field(2).AsString());
        return rows;
    }
    static std::string Id(int aId) { return std::to_string(aId); }
    static httplib::Client CloudControl() { return httplib::Client("127.0.0.1", Cloud->Port()); }
    // What the cloud stand-in received of a kind.
    static TJson Received(const std::string& aKind) {
        auto answer = CloudControl().Get("/sim/received/" + aKind);
        // No reply, or a status other than 200, reads as nothing received.
        if (!answer || answer->status != 200) return TJson::array();
        // The last argument turns parse exceptions off, so a malformed body gives a discarded
        // value instead of ending the test by a throw.
        return TJson::parse(answer->body, nullptr, false);
    }
};

// The end of a broadcast, closing brace included. Broadcasts carry this fixed id and not the one
// of the request that caused them.
const std::string BroadcastUuid = R"("request_uuid":"abeec2c5-0e66-4442-936f-f55b0297fe19"})";

// The line of the desk content, every member in its place.
std::string Line(const std::string& aId, const std::string& aDesk, const std::string& aProduct,
                 const std::string& aName, const std::string& aPrice, const std::string& aVat,
                 const std::string& aCount, const std::string& aClosed, const std::string& aHalf = "false",
                 const std::string& aDiscountType = "", const std::string& aDiscount = "0",
                 const std::string& aRealDiscount = "0", const std::string& aDiscountBy = "0") {
    // The order id "0" and the update time are fixed: the lines belong to unpaid items written
    // under the stopped clock. aHalf goes in without quotes because "is_half" is a JSON boolean,
    // while the counts and prices are text.
    return R"({"id":")" + aId + R"(","desk_id":")" + aDesk + R"(","order_id":"0","product_id":")" + aProduct +
           R"(","id_group":"0","id_sub_group":"0","name":")" + aName + R"(","price":")" + aPrice +
           R"(","vat":")" + aVat + R"(","vat_type":"FULL","count":")" + aCount + R"(","closed_count":")" +
           aClosed + R"(","in_stocks":"0","is_takeaway":false,"is_half":)" + aHalf + R"(,"discount_type":")" +
           aDiscountType + R"(","discount":")" + aDiscount + R"(","real_discount":")" + aRealDiscount +
           R"(","discount_created_by":")" + aDiscountBy +
           R"(","_category_color":"","updated_at":"2024-05-07 14:03:07"})";
}

} // namespace

TEST_F(DeskItemsTest, DeskContentGroupsLinesNewestFirstWithEveryMember) {
    const int desk = SaveDesk("Stůl 1");
    const int other = SaveDesk("Stůl 2");
    const int beer1 = Item(desk, 5, "Pivo 0,5 l", "45", "1", "1");
    const int soup = Item(desk, 7, "Polévka", "39", "2", "2", {{"is_half", "1"}});
    // Grouped with beer1, as product, price and discount agree: 1 + 2 pieces and 1 + 0 confirmed
    // give one line of "3" and "1", under the id of this newer row.
    const int beer2 = Item(desk, 5, "Pivo 0,5 l", "45", "2", "0");
    // Not grouped with the beers: another price, another item discount, a half portion.
    const int beer3 = Item(desk, 5, "Pivo 0,5 l", "49", "1", "0");
    const int beer4 = Item(
        desk, 5, "Pivo 0,5 l", "45", "1", "1",
        {{"discount_type", "%"}, {"discount", "10"}, {"real_discount", "4,5"}, {"discount_created_by", "2"}});
    Item(other, 5, "Pivo 0,5 l", "45", "7", "7"); // another desk's
    // A discount of the desk on product 7. It is expected in "discounts" alone, and the soup's own
    // line keeps its discount of "0".
    SaveDiscount({{"desk_id", Id(desk)},
                  {"product_id", "7"},
                  {"product_count", "1,5"},
                  {"discount_type", "$"},
                  {"discount", "20"},
                  {"real_discount", "20"},
                  {"created_by", "2"}});
    // The desk gets a time other than the stopped clock's, so the answer shows whether it carries
    // the desk's stored time or the current one.
    Db().Execute("UPDATE `desks` SET `note` = ?, `updated_at` = ? WHERE `id` = ?",
                 {"u okna", "2024-05-07 12:00:00", desk});
    // The soup was saved between the two beers, so the grouped rows are not neighbours: grouping
    // has to work across another product's row.
    ASSERT_EQ(beer2, beer1 + 2);
    (void)soup;

    // The order follows the newest row of each group: beer4, beer3, the group of beer2 and beer1,
    // then the soup. The other desk's seven beers must not appear or be added in.
    const std::string expected =
        R"({"status":true,"items":[)" +
        Line(Id(beer4), Id(desk), "5", "Pivo 0,5 l", "45", "21", "1", "1", "false", "%", "10", "4,5", "2") +
        "," + Line(Id(beer3), Id(desk), "5", "Pivo 0,5 l", "49", "21", "1", "0") + "," +
        Line(Id(beer2), Id(desk), "5", "Pivo 0,5 l", "45", "21", "3", "1") + "," +
        Line(Id(soup), Id(desk), "7", "Polévka", "39", "21", "2", "2", "true") + R"(],"desk_id":")" +
        Id(desk) + R"(","desk_name":"Stůl 1","updated_at":"2024-05-07 12:00:00","discounts":[)" +
        R"({"id":"1","desk_id":")" + Id(desk) +
        R"(","order_id":"0","product_id":"7","product_count":"1,5","discount_type":"$","discount":"20",)"
        R"("real_discount":"20","created_by":"2","updated_at":"2024-05-07 14:03:07"}],"note":"u okna"})";
    // The expected text is a complete object, so its closing brace is cut off and the request's
    // own id is put on the end. The checks below do the same.
    EXPECT_EQ(Send("ListProductsInDesk", {{"desk_id", Id(desk)}}, "c1"),
              expected.substr(0, expected.size() - 1) + R"(,"request_uuid":"c1"})");

    // The same over WebSocket, and as the broadcast the server builds for the other terminals.
    TWebSocketTerminal ws("127.0.0.4", Server->WebSocketPort);
    // The desk id goes as a number here and as text above, and both forms must be accepted.
    EXPECT_EQ(SendWebSocket(ws, "ListProductsInDesk", {{"desk_id", desk}}, "c2"),
              expected.substr(0, expected.size() - 1) + R"(,"request_uuid":"c2"})");

    // Built by hand, so the broadcast can be checked without a connection. The desk is passed
    // beside the request, as an argument of its own.
    const TTerminalRequest request(TJson::parse(RequestText("StornoProductInDesk")), "127.0.0.1", "kasa");
    TServerAPIResponse response;
    // The text is both returned and queued in the response. The checks that follow want the
    // pending flag set and exactly one queued text, equal to the returned one.
    EXPECT_EQ(AddDeskContentBroadcast(response, *TRestaurantScope::Current(), request, desk),
              expected.substr(0, expected.size() - 1) +
                  R"(,"request_uuid":"abeec2c5-0e66-4442-936f-f55b0297fe19"})");
    EXPECT_TRUE(response.BroadcastPending);
    ASSERT_EQ(response.BroadcastResponse.size(), 1u);
    EXPECT_EQ(response.BroadcastResponse[0],
              expected.substr(0, expected.size() - 1) +
                  R"(,"request_uuid":"abeec2c5-0e66-4442-936f-f55b0297fe19"})");
}

// Tells malformed input from a desk that is merely missing. A missing or non-integer id is refused
// with 1002, while an unknown desk gets a successful, empty answer with id "0" and the zero date
// of TDateTime, 1899-12-30.
TEST_F(DeskItemsTest, DeskContentRefusalsAndUnknownDesk) {
    const int desk = SaveDesk("Stůl 1");
    Item(desk, 5, "Pivo", "45", "1", "1");
    // Items of paid orders stand on desk 0; a desk that does not exist lists none of them.
    SaveItem({{"desk_id", "0"}, {"order_id", "3"}, {"product_id", "5"}, {"name", "Pivo"}, {"count", "4"}});
    struct Case {
        const char* What;
        TJson Members;
        std::string Answer;
    } cases[] = {
        {"no desk_id", TJson::object(), ErrorAnswer("1002", "Unknown input data")},
        {"not an integer", {{"desk_id", "1,5"}}, ErrorAnswer("1002", "Unknown input data")},
        {"letters", {{"desk_id", "abc"}}, ErrorAnswer("1002", "Unknown input data")},
        {"unknown desk",
         {{"desk_id", "999"}},
         R"({"status":true,"items":[],"desk_id":"0","desk_name":"","updated_at":"1899-12-30 00:00:00",)"
         R"("discounts":[],"note":"","request_uuid":"u"})"},
        {"desk 0",
         {{"desk_id", "0"}},
         R"({"status":true,"items":[],"desk_id":"0","desk_name":"","updated_at":"1899-12-30 00:00:00",)"
         R"("discounts":[],"note":"","request_uuid":"u"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send("ListProductsInDesk", c.Members), c.Answer) << c.What;

    // A terminal that is not registered here learns nothing.
    std::string request = RequestText("ListProductsInDesk", {{"desk_id", Id(desk)}});
    // The device id is exchanged in the finished request text, so everything else in it stays that
    // of a registered terminal.
    request.replace(request.find("BAR-01"), 6, "BAR-77");
    EXPECT_EQ(Terminal->Request(request), ErrorAnswer("1002", "Unknown input data"));
}

TEST_F(DeskItemsTest, TransferMovesPiecesOntoTheSameLineOrANewOne) {
    const int from = SaveDesk("Stůl 1");
    const int to = SaveDesk("Stůl 2");
    const int beer = Item(from, 5, "Pivo", "45", "3", "3");
    const int wine = Item(from, 8, "Víno", "60", "2", "2");
    // Holds the same product at the same price as the beer to be moved, which is what makes it the
    // line to add to.
    const int targetBeer = Item(to, 5, "Pivo", "45", "1", "1");
    Item(to, 5, "Pivo", "49", "4", "4"); // same product, another price: not the same line

    // 2 of 3 onto the beer line of the target, confirmed as they were; 1 stays behind.
    EXPECT_EQ(
        Send("TransferInDesks", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "2"}}),
        R"({"status":true,"request_uuid":"u"})");
    // 3/3 less 2 leaves 1/1 on the source, and the wine is untouched.
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(beer) + ":1/1", Id(wine) + ":2/2"}));
    // 1/1 plus 2/2 gives 3/3 under the row's old id. It comes first because Rows sorts by id and
    // the beer at 49 was saved later.
    EXPECT_EQ(Rows(to)[0], Id(targetBeer) + ":3/3");

    // The last piece too (asked for more than there is): the source row goes.
    EXPECT_EQ(
        Send("TransferInDesks", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "3"}}),
        R"({"status":true,"request_uuid":"u"})");
    // Three were requested but one was left, so one moves: the target goes from 3/3 to 4/4 and the
    // emptied source row is deleted instead of staying at zero.
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(wine) + ":2/2"}));
    EXPECT_EQ(Rows(to)[0], Id(targetBeer) + ":4/4");

    // No such line on the target: a new one with the product, name, price, the counts and the
    // product's VAT.
    ASSERT_TRUE(Db().Execute("INSERT OR REPLACE INTO `products` (`id`, `id_category`, `name`, `price_normal`, "
                             "`price_delivery`, `vat_normal`, `vat_takeaway`) VALUES (8, 1, 'Víno', 60, 60, "
                             "'REDUCED', 'REDUCED')"));
    // The ids and the count are JSON numbers this time, where the transfers above sent text.
    EXPECT_EQ(Send("TransferInDesks", {{"order_item_id", wine}, {"target_desk_id", to}, {"count", 2}}),
              R"({"status":true,"request_uuid":"u"})");
    EXPECT_TRUE(Rows(from).empty());
    auto q = Db().Query("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `name` = ?", {to, "Víno"});
    ASSERT_FALSE(q->Eof());
    // A higher id means that a new row was written and the source row was not simply given another
    // desk.
    EXPECT_GT(q->FieldByName("id").AsInteger(), wine);
    EXPECT_EQ(q->FieldByName("id_product").AsInteger(), 8);
    EXPECT_EQ(q->FieldByName("price").AsFloat(), 60);
    EXPECT_EQ(q->FieldByName("count").AsFloat(), 2);
    EXPECT_EQ(q->FieldByName("closed_count").AsFloat(), 2);
    // The new line is eaten in at its product's VAT.
    TDataProduct product;
    // The source line was saved as "FULL" with 21, so "REDUCED" on the new line proves that the
    // VAT was taken from the product and not copied from the line.
    product.GetDataOfID(8);
    ASSERT_TRUE(product.Exists);
    EXPECT_EQ(q->FieldByName("vat_type").AsString(), "REDUCED");
    EXPECT_EQ(q->FieldByName("vat_type").AsString(), product.GetVatType(false));
    EXPECT_EQ(q->FieldByName("vat").AsFloat(), product.GetVat(false));
    // Keeps the comparison above from passing with zero on both sides.
    EXPECT_GT(q->FieldByName("vat").AsFloat(), 0);
}

TEST_F(DeskItemsTest, MovedPiecesAreNotTakenFromStockAgain) {
    const int from = SaveDesk("Stůl 1");
    const int to = SaveDesk("Stůl 2");
    // 3 pieces, 2 confirmed (taken from stock), 1 new.
    const int soup = Item(from, 7, "Polévka", "59", "3", "2");
    EXPECT_EQ(
        Send("TransferInDesks", {{"order_item_id", Id(soup)}, {"target_desk_id", Id(to)}, {"count", "2"}}),
        R"({"status":true,"request_uuid":"u"})");
    // Confirmed pieces move first: of 3/2, the two moved are the confirmed ones, and the new piece
    // stays behind as 1/0.
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(soup) + ":1/0"}));
    ASSERT_EQ(Rows(to).size(), 1u);
    // The id of the new row is not known here, so the comparison starts at the colon.
    EXPECT_EQ(Rows(to)[0].substr(Rows(to)[0].find(':')), ":2/2");

    // Both desks sent back as listed: only the one new piece goes out of stock.
    for (int desk : {from, to}) {
        TJson items = TJson::array();
        const TJson content = TJson::parse(Send("ListProductsInDesk", {{"desk_id", Id(desk)}}));
        for (const TJson& line : content["items"]) {
            TJson item = TJson::object();
            // Both counts are sent back as they were listed, because the difference between them
            // tells what is still to leave the stock.
            for (const char* name : {"id", "product_id", "name", "price", "vat", "vat_type", "count", "closed_count"})
                item[name] = line[name];
            items.push_back(item);
        }
        EXPECT_EQ(Send("CloseDesk", {{"id", Id(desk)}, {"items", items}, {"discounts", TJson::array()}}),
                  R"({"status":true,"request_uuid":"u"})");
    }
    // SUM over no rows is NULL, which IFNULL turns into 0. The expected 1 is the three pieces less
    // the two already confirmed; had the move lost their confirmed count, it would be 3.
    auto q = Db().Query("SELECT IFNULL(SUM(`count`), 0) FROM `warehouse` WHERE `id_product` = 7");
    EXPECT_EQ(q->Field(0).AsFloat(), 1);
}

// Two kinds of refusal: 1002 for input that cannot be used, including a zero, negative or decimal
// count, and 1010 for a well-formed request whose item or desk cannot be found. An item of a paid
// order counts as not found.
TEST_F(DeskItemsTest, TransferRefusals) {
    const int from = SaveDesk("Stůl 1");
    const int to = SaveDesk("Stůl 2");
    const int beer = Item(from, 5, "Pivo", "45", "3", "3");
    // No "closed_count" is given, so the row stands at 2/0 when it is checked below.
    const int paid = SaveItem({{"desk_id", "0"},
                               {"order_id", "4"},
                               {"product_id", "5"},
                               {"name", "Pivo"},
                               {"price", "45"},
                               {"count", "2"}});
    const std::string refused = R"({"status":false,"error_code":"1002","error_message":"Unknown input data",)"
                                R"("request_uuid":"u"})";
    const std::string notFound = ErrorAnswer("1010", "Product on desk not found");
    struct Case {
        const char* What;
        TJson Members;
        std::string Answer;
    } cases[] = {
        {"decimal count",
         {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "1,5"}},
         refused},
        {"decimal count with a point",
         {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "1.5"}},
         refused},
        {"negative count",
         {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "-2"}},
         refused},
        {"zero count", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "0"}}, refused},
        {"no count", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}}, refused},
        {"no item", {{"target_desk_id", Id(to)}, {"count", "1"}}, refused},
        {"item not an integer",
         {{"order_item_id", "x"}, {"target_desk_id", Id(to)}, {"count", "1"}},
         refused},
        {"no target", {{"order_item_id", Id(beer)}, {"count", "1"}}, refused},
        {"unknown item", {{"order_item_id", "999"}, {"target_desk_id", Id(to)}, {"count", "1"}}, notFound},
        {"unknown desk", {{"order_item_id", Id(beer)}, {"target_desk_id", "999"}, {"count", "1"}}, notFound},
        {"item of a paid order",
         {{"order_item_id", Id(paid)}, {"target_desk_id", Id(to)}, {"count", "1"}},
         notFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Send("TransferInDesks", c.Members), c.Answer) << c.What;
    // Checked once after the whole table, so a piece moved by any one of the cases would show
    // here.
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(beer) + ":3/3"}));
    EXPECT_TRUE(Rows(to).empty());
    EXPECT_EQ(Rows(0), (std::vector<std::string>{Id(paid) + ":2/0"}));

    // Onto the desk it stands on: nothing is lost.
    EXPECT_EQ(
        Send("TransferInDesks", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(from)}, {"count", "3"}}),
        R"({"status":true,"request_uuid":"u"})");
    // The row keeps its id as well as its counts: moving a line onto itself neither doubles nor
    // deletes it.
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(beer) + ":3/3"}));
}

TEST_F(DeskItemsTest, ATransferThatCannotBeWrittenLeavesBothDesksAsTheyWere) {
    const int from = SaveDesk("Stůl 1");
    const int to = SaveDesk("Stůl 2");
    // Two of these three pieces are moved, so the source row has to be updated. Moving all three
    // would delete the row, and a trigger on UPDATE would not fire.
    const int beer = Item(from, 5, "Pivo", "45", "3", "3");
    const int targetBeer = Item(to, 5, "Pivo", "45", "1", "1");
    // The source row cannot be changed any more; the target line would be written first.
    ASSERT_TRUE(Db().Execute("CREATE TRIGGER `keep_source` BEFORE UPDATE ON `orders_items` WHEN OLD.`id` = " +
                             Id(beer) + " BEGIN SELECT RAISE(ABORT, 'kept'); END"));
    EXPECT_EQ(
        Send("TransferInDesks", {{"order_item_id", Id(beer)}, {"target_desk_id", Id(to)}, {"count", "2"}}),
        R"({"status":false,"error_code":"1000","error_message":"Unknown error","request_uuid":"u"})");
    EXPECT_EQ(Rows(from), (std::vector<std::string>{Id(beer) + ":3/3"}));
    // Still 1/1 and not 3/3: the write to the target must be undone together with the failed one,
    // which needs both in one transaction.
    EXPECT_EQ(Rows(to), (std::vector<std::string>{Id(targetBeer) + ":1/1"}));
}

TEST_F(DeskItemsTest, StornoCancelsConfirmedPiecesAndTellsTheOtherTerminals) {
    const int desk = SaveDesk("Stůl 1");
    const int beer = Item(desk, 5, "Pivo", "45", "4", "3");
    // Connected before the storno is sent, since it has to be listening when the broadcast goes
    // out.
    auto listener = Listener("127.0.0.3");
    CloudControl().Delete("/sim/received");

    // 5 asked, 3 confirmed: 3 go, the unconfirmed piece stays.
    const std::string content =
        R"("items":[)" + Line(Id(beer), Id(desk), "5", "Pivo", "45", "21", "1", "0") + R"(],"desk_id":")" +
        Id(desk) + R"(","desk_name":"Stůl 1","updated_at":"1899-12-30 00:00:00","discounts":[],"note":"")";
    // The answer holds "status" twice: once at the head of the desk's content and once with the
    // storno's own members after it. The returned "count" is what was cancelled, 3, and not the 5
    // requested.
    EXPECT_EQ(Send("StornoProductInDesk",
                   {{"desk_id", Id(desk)},
                    {"order_item_id", Id(beer)},
                    {"count", "5"},
                    {"price", "45"},
                    {"user_id", "2"},
                    {"to_warehouse", "1"}},
                   "s1"),
              R"({"status":true,)" + content + R"(,"status":true,"count":"3","price":"45","request_uuid":"s1"})");
    EXPECT_EQ(Rows(desk), (std::vector<std::string>{Id(beer) + ":1/0"}));
    // The other terminal gets the same desk content, but without the storno's count and price and
    // with the broadcast id.
    EXPECT_EQ(listener->ReceiveText(), R"({"status":true,)" + content + "," + BroadcastUuid);

    TJson storno = Received("storno");
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(storno.size(), 1u) << storno.dump();
    const TJson& data = storno[0]["data"];
    // Reading with a default of "" turns a missing member into a failed comparison instead of an
    // exception.
    EXPECT_EQ(data.value("count", ""), "3") << data.dump();
    EXPECT_EQ(data.value("to_ware", ""), "1") << data.dump();
    EXPECT_EQ(data.value("user_id", ""), "2") << data.dump();
    EXPECT_EQ(data["product"].value("product_id", ""), "5") << data.dump();
}

// The pieces cancelled are the smaller of those requested and those confirmed, and they are taken
// off both counts. 4/3 less 5 cancels 3 and leaves 1/0; 2/2 less 9 cancels 2 and the row goes; 2/0
// less 1 cancels "0", changes nothing and still succeeds.
TEST_F(DeskItemsTest, StornoQuantities) {
    struct Case {
        const char* Count;
        const char* Closed;
        const char* Asked;
        const char* Cancelled;
        const char* Left; // "" when the row is gone
    } cases[] = {
        {"4", "3", "5", "3", "1/0"},         {"2", "2", "2", "2", ""},    {"2", "2", "9", "2", ""},
        {"3", "3", "1,5", "1,5", "1.5/1.5"}, {"2", "0", "1", "0", "2/0"},
    };
    auto ws = std::make_unique<TWebSocketTerminal>("127.0.0.4", Server->WebSocketPort);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Count) + "/" + c.Closed + " less " + c.Asked);
        // The name is put together from the case's numbers, so the desks of the five cases differ
        // in name.
        const int desk = SaveDesk(std::string("Stůl ") + c.Count + c.Closed + c.Asked);
        const int item = Item(desk, 5, "Pivo", "45", c.Count, c.Closed);
        TJson answer = TJson::parse(
            SendWebSocket(*ws, "StornoProductInDesk",
                          {{"desk_id", desk}, {"order_item_id", item}, {"count", c.Asked}, {"price", "45"}}));
        EXPECT_EQ(answer["status"], true);
        EXPECT_EQ(answer["count"], c.Cancelled);
        EXPECT_EQ(answer["price"], "45");
        std::vector<std::string> left;
        // An empty Left adds no row, so the expected list stays empty and the answer must have no
        // items either.
        if (*c.Left) left.push_back(Id(item) + ":" + c.Left);
        EXPECT_EQ(Rows(desk), left);
        EXPECT_EQ(answer["items"].size(), left.size());
    }
}

// JSON readers differ on a repeated member: TJson::parse keeps the last one, while others keep the
// first. The repeated "status" is harmless only as long as both values agree, so the answer is
// read in both ways.
TEST_F(DeskItemsTest, StornoAnswerReadsTheSameWithTheFirstOrTheLastStatus) {
    const int desk = SaveDesk("Stůl 1");
    // A half portion with a decimal count: 1,5 less 0,5 leaves "1", written without decimals. The
    // price sent, "19,5", is repeated in the answer and does not touch the line's own "39".
    const int soup = Item(desk, 7, "Polévka", "39", "1,5", "1,5", {{"is_half", "1"}});
    const std::string answer = Send("StornoProductInDesk", {{"desk_id", Id(desk)},
                                                            {"order_item_id", Id(soup)},
                                                            {"count", "0,5"},
                                                            {"price", "19,5"}});
    EXPECT_EQ(answer,
              R"({"status":true,"items":[)" + Line(Id(soup), Id(desk), "7", "Polévka", "39", "21", "1", "1", "true") +
                  R"(],"desk_id":")" + Id(desk) +
                  R"(","desk_name":"Stůl 1","updated_at":"1899-12-30 00:00:00","discounts":[],"note":"",)"
                  R"("status":true,"count":"0,5","price":"19,5","request_uuid":"u"})");
    for (const TJson& read : {TJson::parse(answer), ParseKeepingFirstMember(answer)}) {
        EXPECT_EQ(read["status"], true);
        EXPECT_EQ(read["count"], "0,5");
        ASSERT_EQ(read["items"].size(), 1u);
        EXPECT_EQ(read["items"][0]["count"], "1");
    }
}

TEST_F(DeskItemsTest, StornoOfAnUnknownItemStillSendsTheDesk) {
    const int desk = SaveDesk("Stůl 1");
    const int beer = Item(desk, 5, "Pivo", "45", "2", "2");
    auto listener = Listener("127.0.0.3");
    // The sender gets a bare refusal without the desk's content.
    EXPECT_EQ(Send("StornoProductInDesk",
                   {{"desk_id", Id(desk)}, {"order_item_id", "999"}, {"count", "1"}, {"price", "45"}}),
              R"({"status":false,"request_uuid":"u"})");
    // The listener still receives the full desk, with the beer unchanged at 2/2, so a terminal
    // showing outdated lines is brought up to date.
    EXPECT_EQ(listener->ReceiveText(),
              R"({"status":true,"items":[)" + Line(Id(beer), Id(desk), "5", "Pivo", "45", "21", "2", "2") +
                  R"(],"desk_id":")" + Id(desk) +
                  R"(","desk_name":"Stůl 1","updated_at":"1899-12-30 00:00:00","discounts":[],"note":"",)" +
                  BroadcastUuid);
    EXPECT_EQ(Rows(desk), (std::vector<std::string>{Id(beer) + ":2/2"}));
}

TEST_F(DeskItemsTest, StornoRefusals) {
    const int desk = SaveDesk("Stůl 1");
    const int beer = Item(desk, 5, "Pivo", "45", "2", "2");
    CloudControl().Delete("/sim/received");
    // A request that would succeed as it is. Each case removes or replaces a single member, so a
    // refusal can be put down to that member.
    const TJson good = {{"desk_id", Id(desk)}, {"order_item_id", Id(beer)}, {"count", "1"}, {"price", "45"}};
    struct Case {
        const char* Member;
        // Decimals need a comma here: "1.5" and "45.5" with a point are refused, and so are
        // negative numbers and the exponent form "1e308".
        TJson Value; // null: left out
    } cases[] = {
        {"desk_id", nullptr}, {"desk_id", "x"},  {"order_item_id", nullptr}, {"order_item_id", "1,5"},
        {"count", nullptr},   {"count", "1.5"},  {"count", "abc"},           {"count", "-1"},
        {"price", nullptr},   {"price", "45.5"}, {"price", "-1"},            {"price", "1e308"},
        {"count", "1e308"},
    };
    for (const auto& c : cases) {
        TJson members = good;
        if (c.Value.is_null())
            members.erase(c.Member);
        else
            members[c.Member] = c.Value;
        EXPECT_EQ(Send("StornoProductInDesk", members), ErrorAnswer("1002", "Unknown input data"))
            << members.dump();
    }
    EXPECT_EQ(Rows(desk), (std::vector<std::string>{Id(beer) + ":2/2"}));
    // A refused storno must not be reported to the cloud either.
    EXPECT_TRUE(Received("storno").empty());
}

TEST_F(DeskItemsTest, StornoTakesOnlyAnItemOfTheNamedDesk) {
    const int desk = SaveDesk("Stůl 1");
    const int other = SaveDesk("Stůl 2");
    const int beer = Item(desk, 5, "Pivo", "45", "2", "2");
    const int wine = Item(other, 8, "Víno", "60", "2", "2");
    // Saved with both pieces confirmed, so there would be something to cancel if the item were
    // looked up by its id alone.
    const int paid = SaveItem({{"desk_id", "0"},
                               {"order_id", "4"},
                               {"product_id", "5"},
                               {"name", "Pivo"},
                               {"price", "45"},
                               {"count", "2"},
                               {"closed_count", "2"}});
    CloudControl().Delete("/sim/received");
    // Both the item and the desk exist in the first and third case; they just do not belong
    // together. The second names the desk number the paid item really has, 0, and must fail all
    // the same.
    struct Case {
        const char* What;
        std::string Desk;
        int Item;
    } cases[] = {
        {"an item of another desk", Id(desk), wine},
        {"an item of a paid order named with desk 0", "0", paid},
        {"an item of a paid order named with a desk", Id(desk), paid},
    };
    for (const Case& c : cases) {
        TJson answer = TJson::parse(Send("StornoProductInDesk", {{"desk_id", c.Desk},
                                                                 {"order_item_id", Id(c.Item)},
                                                                 {"count", "1"},
                                                                 {"price", "45"}}));
        // The answer is compared whole after parsing, so any desk content or cancelled count in it
        // would fail the check.
        EXPECT_EQ(answer.dump(), R"({"status":false,"request_uuid":"u"})") << c.What;
    }
    EXPECT_EQ(Rows(desk), (std::vector<std::string>{Id(beer) + ":2/2"}));
    EXPECT_EQ(Rows(other), (std::vector<std::string>{Id(wine) + ":2/2"}));
    EXPECT_EQ(Rows(0), (std::vector<std::string>{Id(paid) + ":2/2"}));
    EXPECT_TRUE(Received("storno").empty());
}

TEST_F(DeskItemsTest, StornoStandsWhenTheCloudRefusesIt) {
    const int desk = SaveDesk("Stůl 1");
    const int beer = Item(desk, 5, "Pivo", "45", "2", "2");
    ASSERT_TRUE(CloudControl().Post("/sim/fault", R"({"refuse":["storno/bar"]})", "application/json"));
    TJson answer = TJson::parse(
        Send("StornoProductInDesk",
             {{"desk_id", Id(desk)}, {"order_item_id", Id(beer)}, {"count", "1"}, {"price", "45"}}));
    CloudControl().Delete("/sim/fault");
    EXPECT_EQ(answer["status"], true);
    EXPECT_EQ(answer["count"], "1");
    // The local storno is not taken back when the cloud refuses its report: 2/2 less 1 stays 1/1,
    // and the terminal has been told of success.
    EXPECT_EQ(Rows(desk), (std::vector<std::string>{Id(beer) + ":1/1"}));
}
