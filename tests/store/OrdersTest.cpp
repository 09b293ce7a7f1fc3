// Orders and order items on a real database file: saving, reloading, totals, numbering and the
// moves from a desk.
#include "MoneyFixture.h"

#include "store/OrdersClasses.h"

#include <gtest/gtest.h>

namespace {

// Supplies an order with most of its fields filled, so that a save and a reload can be compared
// field by field.
class OrdersTest : public MoneyTest {
protected:
    // The order is returned unsaved. Its number is read from the database at this moment, so two
    // orders built before either is saved would get the same one.
    TDataOrder NewOrder(int aDesk) {
        TDataOrder order;
        order.IDDesk = aDesk;
        order.Number = order.GetNextNumber();
        order.Typ = OrderType_Normal;
        order.Source = "BAR";
        order.PaymentMethod = PaymentMethod_Cash;
        // The double quotes are there on purpose: the saved text comes back with single quotes,
        // which the reload test checks.
        order.DeskName = "Stůl \"5\"";
        order.DeskType = "TABLE";
        order.DeskCreatedBy = 3;
        // Dates count in days, so this is one day before Clock and the local time below is twelve
        // hours before it. The different offsets reveal a date read from the wrong column.
        order.DeskCreatedAt = Clock - 1;
        order.Note = "poznámka";
        order.SyncType = SyncType_Online;
        order.UUID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
        order.EETEnabled = true;
        order.PKP = "pkp";
        order.DateTimeLocal = Clock - 0.5;
        order.CreatedBy = 4;
        order.CreatedAt = Clock;
        order.UpdatedAt = Clock;
        return order;
    }
};

// The next number is the largest stored one plus one, here 12 + 1 = 13, and a row with no number
// is passed over. An empty table starts at 1.
TEST_F(OrdersTest, NextNumberFollowsTheLargestStoredNumber) {
    TBaseDataOrder order;
    EXPECT_EQ(order.GetNextNumber(), 1);
    Db->Execute("INSERT INTO `orders` (`number`) VALUES (7), (12), (NULL)");
    EXPECT_EQ(order.GetNextNumber(), 13);
    Db->Execute("DELETE FROM `orders`");
    // The table is emptied first so that this text is the only number. It does not count as one,
    // and the numbering starts at 1.
    Db->Execute("INSERT INTO `orders` (`number`) VALUES ('x')");
    EXPECT_EQ(order.GetNextNumber(), 1);
}

TEST_F(OrdersTest, SaveInsertsReloadsAndEmptiesTheItems) {
    TDataOrder order = NewOrder(2);
    // The item is there only to show that a successful save empties the list in memory. Callers
    // must not expect their items to be there afterwards.
    order.Items.push_back(std::make_unique<TDataOrderItem>());
    ASSERT_TRUE(order.Save());
    EXPECT_GT(order.ID, 0);
    EXPECT_TRUE(order.Exists);
    EXPECT_TRUE(order.Items.empty());
    EXPECT_TRUE(Errors.empty());

    TDataOrder loaded;
    loaded.GetDataOfID(order.ID);
    ASSERT_TRUE(loaded.Exists);
    EXPECT_EQ(loaded.Number, 1);
    EXPECT_EQ(loaded.IDDesk, 2);
    EXPECT_EQ(loaded.DeskName, "Stůl '5'"); // stored form of a text with double quotes
    EXPECT_EQ(loaded.Note, "poznámka");
    EXPECT_EQ(loaded.DeskCreatedBy, 3);
    EXPECT_EQ(DateTimeToISOStr(loaded.DeskCreatedAt), DateTimeToISOStr(Clock - 1));
    EXPECT_EQ(DateTimeToISOStr(loaded.DateTimeLocal), DateTimeToISOStr(Clock - 0.5));
    EXPECT_TRUE(loaded.EETEnabled);
    // Neither this flag nor the storno type was set by NewOrder, so both show what an untouched
    // order is stored with.
    EXPECT_FALSE(loaded.Synced);
    EXPECT_EQ(loaded.PKP, "pkp");
    EXPECT_EQ(loaded.UUID, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(loaded.StornoType, "NONE");
    EXPECT_EQ(loaded.CreatedBy, 4);
    // A date that was never set is 0. It is stored as the text of day zero and read back as 0, so
    // code can test for 0 after a reload.
    EXPECT_EQ(loaded.EETSynced, 0);
    EXPECT_EQ(Value("SELECT `eet_synced` FROM `orders`"), "1899-12-30 00:00:00");
    EXPECT_EQ(Value("SELECT `updated_at` FROM `orders`"), DateTimeToISOStr(Clock));
}

TEST_F(OrdersTest, SaveUpdatesAnExistingRowAndStampsUpdatedAt) {
    TDataOrder order = NewOrder(2);
    ASSERT_TRUE(order.Save());
    int id = order.ID;
    // One day passes between the saves. The test does not touch UpdatedAt, so its new value must
    // come from Save, while CreatedAt has to stay a day behind.
    Clock += 1;
    order.SyncType = SyncType_Offline;
    order.IDInQuelmar = 501;
    order.Synced = true;
    order.QMSynced = Clock;
    ASSERT_TRUE(order.Save());
    EXPECT_EQ(order.ID, id);
    EXPECT_EQ(Count("orders"), 1);
    EXPECT_EQ(order.SyncType, "OFFLINE");
    EXPECT_EQ(order.IDInQuelmar, 501);
    EXPECT_TRUE(order.IsSyncedInQM());
    EXPECT_EQ(DateTimeToISOStr(order.UpdatedAt), DateTimeToISOStr(Clock));
    EXPECT_EQ(DateTimeToISOStr(order.CreatedAt), DateTimeToISOStr(Clock - 1));

    // An id that names no row inserts a new one.
    TDataOrder other = NewOrder(3);
    // The id is not kept: the new row gets its own, and the order takes it over.
    other.ID = 999;
    ASSERT_TRUE(other.Save());
    EXPECT_NE(other.ID, 999);
    EXPECT_EQ(Count("orders"), 2);
}

TEST_F(OrdersTest, FailedSaveIsReportedAndRollsBackATransaction) {
    // The trigger makes SQLite itself refuse the insert, so the failure takes the same path as a
    // real database error.
    Db->Execute("CREATE TRIGGER `no_orders` BEFORE INSERT ON `orders` BEGIN SELECT RAISE(ABORT, 'refused'); END");
    TDataOrder order = NewOrder(2);
    EXPECT_FALSE(order.Save());
    ASSERT_EQ(Errors.size(), 1u);
    // Only the start of the message is compared, since rfind from position 0 matches at the
    // beginning or not at all. The detail that follows is left open.
    EXPECT_EQ(Errors[0].rfind("Při ukládání objednávky došlo k chybě. ", 0), 0u) << Errors[0];

    // The order is made only together with the moves from its desk.
    Db->Execute("DROP TRIGGER `no_orders`");
    // Inserting an order still works, but moving an item fails, so the failure comes after the
    // order has been written. AddItem inserts and is not stopped by a trigger on updates.
    Db->Execute("CREATE TRIGGER `no_moves` BEFORE UPDATE ON `orders_items` BEGIN SELECT RAISE(ABORT, 'x'); END");
    AddItem(2, 0, 5, "100", "1");
    TDataOrder paid = NewOrder(2);
    // The save comes first because the moves need the order's id. A false from any step ends the
    // chain and makes the transaction roll back, which takes the new order away and leaves the
    // item on desk 2.
    bool committed = Db->InTransaction(
        [&] { return paid.Save() && paid.SaveDiscountsByDesk() && paid.SaveItemsByDesk(); });
    EXPECT_FALSE(committed);
    EXPECT_EQ(Count("orders"), 0);
    EXPECT_EQ(Value("SELECT `id_desk` FROM `orders_items`"), "2");
}

TEST_F(OrdersTest, TakeDateIsStampedAlone) {
    TDataOrder order = NewOrder(2);
    ASSERT_TRUE(order.Save());
    // This change stays in memory. The stored note read below proves that SaveTakeDate writes its
    // own column and not the whole order.
    order.Note = "not saved";
    ASSERT_TRUE(order.SaveTakeDate(Clock + 0.25));
    EXPECT_EQ(DateTimeToISOStr(order.TakeDate), DateTimeToISOStr(Clock + 0.25));
    EXPECT_EQ(Value("SELECT `take_date` FROM `orders`"), DateTimeToISOStr(Clock + 0.25));
    EXPECT_EQ(Value("SELECT `note` FROM `orders`"), "poznámka");
    // Without a connection the stamp fails, and the field keeps the last stored date, so the
    // object does not claim a date the row lacks.
    Db->Disconnect();
    EXPECT_FALSE(order.SaveTakeDate(Clock));
    EXPECT_EQ(DateTimeToISOStr(order.TakeDate), DateTimeToISOStr(Clock + 0.25));
}

// An item belongs either to a desk or to an order: the move sets the desk to 0 and the order to
// the new id. Rows of other desks and of earlier orders stay as they are.
TEST_F(OrdersTest, DeskItemsAndDiscountsMoveToTheOrder) {
    int mine = AddItem(2, 0, 5, "100", "1");
    int other = AddItem(3, 0, 5, "100", "1");
    int paidEarlier = AddItem(0, 9, 5, "100", "1");
    int discount = AddDiscount(2, 0, "10");
    TDataOrder order = NewOrder(2);
    ASSERT_TRUE(order.Save());
    EXPECT_TRUE(order.SaveDiscountsByDesk());
    EXPECT_TRUE(order.SaveItemsByDesk());
    // Answers the place of a row as "desk/order": "3/0" is an item still on desk 3, "0/9" one paid
    // in order 9.
    auto where = [&](const char* aTable, int aID) {
        return Value(std::string("SELECT `id_desk` || '/' || `id_order` FROM `") + aTable + "` WHERE `id` = ?", {aID});
    };
    EXPECT_EQ(where("orders_items", mine), "0/" + std::to_string(order.ID));
    EXPECT_EQ(where("orders_items", other), "3/0");
    EXPECT_EQ(where("orders_items", paidEarlier), "0/9");
    EXPECT_EQ(where("discounts", discount), "0/" + std::to_string(order.ID));

    // Desk 0 is where paid items live: an order without a desk moves nothing.
    TDataOrder deskless = NewOrder(0);
    ASSERT_TRUE(deskless.Save());
    // Both moves refuse desk 0. Without that, a move of every row with desk 0 would take `mine`
    // and `paidEarlier` from the orders they were paid in.
    EXPECT_FALSE(deskless.SaveItemsByDesk());
    EXPECT_FALSE(deskless.SaveDiscountsByDesk());
    EXPECT_EQ(where("orders_items", mine), "0/" + std::to_string(order.ID));
    EXPECT_EQ(where("orders_items", paidEarlier), "0/9");
}

// Halves go to the even neighbour, twice: when a stored price is read (12.5 gives 12, 13.5 gives
// 14) and once more for the total. Desk discounts are taken off before the second rounding: 23.5 -
// 0.5 = 23, whereas rounding 23.5 first would give 24.
TEST_F(OrdersTest, RealPriceSumsItemsLessDeskDiscountsRoundedHalfToEven) {
    struct Case {
        std::vector<std::vector<std::string>> Items; // price, count, real discount
        std::vector<std::string> Discounts;
        double Total;
    } cases[] = {
        {{{"121", "1", "0.6"}, {"100", "1", "0"}}, {"20"}, 200}, // 220.4 - 20 = 200.4
        {{{"100", "3", "30"}}, {}, 270},
        {{{"12.5", "1", "0"}}, {}, 12},        // the stored price is read as a whole amount first
        {{{"13.5", "1", "0"}}, {}, 14},
        {{{"10", "2.25", "0"}}, {}, 22},        // 22.5 to the even whole
        {{{"10", "2.35", "0"}}, {"0.5"}, 23},   // 23.5 - 0.5
        {{}, {"20"}, -20},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        // All cases share one database, so rows pile up from case to case, and only the order's
        // own id keeps the sums apart.
        TDataOrder order = NewOrder(1);
        ASSERT_TRUE(order.Save());
        for (const auto& i : c.Items) AddItem(0, order.ID, 5, i[0], i[1], i[2]);
        for (const auto& d : c.Discounts) AddDiscount(0, order.ID, d);
        // The offset of 1000 keeps this row clear of the ids that later cases give to their
        // orders.
        AddItem(0, order.ID + 1000, 5, "1000", "1"); // another order's item
        AddItem(1, 0, 5, "1000", "1");               // still on the desk
        EXPECT_DOUBLE_EQ(static_cast<double>(order.GetRealPrice()), c.Total) << c.Total;
    }
    // By now several items with order 0 lie on desk 1, each worth 1000. An order without an id
    // must answer 0 and not the sum of those.
    TDataOrder unsaved;
    EXPECT_EQ(unsaved.GetRealPrice(), 0);
}

TEST_F(OrdersTest, ItemSaveInsertsOrUpdatesByIdAndClearsTheRemovalMark) {
    TDataOrderItem item;
    item.IDDesk = 4;
    item.IDProduct = 12;
    item.Name = "Řízek \"XL\"";
    item.Price = 129;
    item.Vat = 15;
    item.VatType = "REDUCED";
    // 1.5 is exact in binary and is compared as it is. 19.35 is not, so the discount below is
    // compared as a double.
    item.Count = 1.5L;
    item.IsHalf = true;
    item.DiscountType = "%";
    item.Discount = 10;
    item.RealDiscount = 19.35L;
    item.DiscountCreatedBy = 2;
    ASSERT_TRUE(item.Save());
    int id = item.ID;
    EXPECT_GT(id, 0);
    // After a save the item holds the stored form of its text, so the name differs from the one
    // set above.
    EXPECT_EQ(item.Name, "Řízek 'XL'");
    EXPECT_EQ(item.Count, 1.5L);
    EXPECT_DOUBLE_EQ(static_cast<double>(item.RealDiscount), 19.35);
    EXPECT_TRUE(item.IsHalf);
    EXPECT_EQ(DateTimeToISOStr(item.UpdatedAt), DateTimeToISOStr(Clock));
    EXPECT_EQ(Value("SELECT `to_remove` FROM `orders_items` WHERE `id` = ?", {id}), "0");

    // A row marked for removal keeps its id and loses the mark when saved again.
    Db->Execute("UPDATE `orders_items` SET `to_remove` = 1");
    item.Count = 3;
    item.ClosedCount = 1;
    ASSERT_TRUE(item.Save());
    EXPECT_EQ(item.ID, id);
    EXPECT_EQ(Count("orders_items"), 1);
    EXPECT_EQ(Value("SELECT `to_remove` FROM `orders_items`"), "0");
    // Both columns hold real numbers, which SQLite joins into text with a decimal part.
    EXPECT_EQ(Value("SELECT `count` || '/' || `closed_count` FROM `orders_items`"), "3.0/1.0");

    // An id that names no row inserts a new one.
    TDataOrderItem stray;
    // As with orders, the id asked for is dropped and the item takes the id of its new row.
    stray.ID = 500;
    stray.Count = 1;
    ASSERT_TRUE(stray.Save());
    EXPECT_NE(stray.ID, 500);
    EXPECT_EQ(Count("orders_items"), 2);
    EXPECT_EQ(Value("SELECT `to_remove` FROM `orders_items` WHERE `id` = ?", {stray.ID}), "0");

    Db->Disconnect();
    EXPECT_FALSE(stray.Save());
    EXPECT_TRUE(Errors.empty()); // an item save only answers false
}

// The lookup takes desk, product and price. The two rows differ only in price and count, so the
// price decides which one is found.
TEST_F(OrdersTest, ItemRowsRoundThePriceAndLookUpByDeskProductAndPrice) {
    int half = AddItem(4, 0, 12, "12.5", "1");
    int whole = AddItem(4, 0, 12, "25", "2");
    TDataOrderItem item;
    item.GetDataOfID(half);
    EXPECT_EQ(item.Price, 12);
    TDataOrderItem found;
    found.GetData(4, 12, 25);
    EXPECT_EQ(found.ID, whole);
    found.GetData(4, 12, -1); // any price: the first
    EXPECT_EQ(found.ID, half);
    TDataOrderItem none;
    // A price no row has leaves the record not existing and reports nothing: the single error
    // expected at the end belongs to the broken row.
    none.GetData(4, 12, 30);
    EXPECT_FALSE(none.Exists);

    // SQLite keeps a text it cannot turn into a number, so the row is found but its count cannot
    // be read. The record then counts as not existing and one error is reported.
    Db->Execute("UPDATE `orders_items` SET `count` = 'abc' WHERE `id` = ?", {whole});
    TDataOrderItem broken;
    broken.GetDataOfID(whole);
    EXPECT_FALSE(broken.Exists);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].rfind("CHYBA PŘI GetDataOfRow: ", 0), 0u) << Errors[0];
}

TEST_F(OrdersTest, ListReadCarriesTotalNamesDiscountsAndItems) {
    TDataOrder order = NewOrder(2);
    ASSERT_TRUE(order.Save());
    int first = AddItem(0, order.ID, 5, "121", "1", "0.6");
    int second = AddItem(0, order.ID, 6, "100", "1");
    AddDiscount(0, order.ID, "20");
    Db->Execute("INSERT INTO `users` (`id`, `name`, `chip`, `pin`, `is_manager`) VALUES (4, 'Eva', '', 1, 0)");
    // The row read takes the user's name, the discount and its type from these aliases, so a list
    // query must name them exactly so. The fallback name serves orders whose user is gone.
    auto rows = Db->Query(
        "SELECT o.*, COALESCE(u.`name`, 'Neznámý') AS `user_name`, "
        "(SELECT COALESCE(SUM(d.`real_discount`), 0) FROM `discounts` d WHERE d.`id_order` = o.`id`) AS `real_discount`, "
        "'$' AS `discount_type` FROM `orders` o LEFT JOIN `users` u ON u.`id` = o.`created_by`");
    ASSERT_FALSE(rows->Eof());
    TDataOrder listed;
    // The query carries neither the total nor the items. The read fetches them itself while this
    // query is still open.
    listed.GetDataOfRow(*rows, true);
    ASSERT_TRUE(listed.Exists);
    // 121 - 0.6 + 100 = 220.4, less the desk discount of 20 is 200.4, rounded to 200.
    EXPECT_EQ(listed.Total, 200);
    EXPECT_EQ(listed.User_Name, "Eva");
    EXPECT_EQ(listed.Desk_Name, "Stůl '5'"); // the order's own column
    EXPECT_EQ(listed.Discount, 20);         // the money value of the desk discounts
    EXPECT_EQ(listed.DiscountType, "$");
    ASSERT_EQ(listed.Items.size(), 2u);
    EXPECT_EQ(listed.Items[0]->ID, first);
    EXPECT_EQ(listed.Items[1]->ID, second);
    rows.reset();

    TServerApiResponseObject response;
    listed.ToResponse(response);
    const TJson& j = response.GetJsonObject();
    std::vector<std::string> keys;
    for (const auto& member : j.items()) keys.push_back(member.key());
    // The keys are compared as a list, so a changed order fails the test just as a missing or an
    // added key does.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "desk_id", "quelmar_id", "number", "type", "source", "payment_method",
                        "desk_created_by", "note", "sync_type", "uuid", "eet_enabled", "eet_synced", "eet_message",
                        "pkp", "bkp", "fik", "synced", "qm_synced", "closed", "take_date", "datetime_local",
                        "created_by", "created_at", "total", "user_name", "desk_name", "items_count", "discount",
                        "discount_type", "items"}));
    // Numbers and flags go out as text, a flag as "1" or "0".
    EXPECT_EQ(j["number"], "1");
    EXPECT_EQ(j["eet_enabled"], "1");
    EXPECT_EQ(j["synced"], "0");
    EXPECT_EQ(j["total"], "200");
    EXPECT_EQ(j["items_count"], "2");
    EXPECT_EQ(j["discount"], "20");
    EXPECT_EQ(j["created_at"], DateTimeToISOStr(Clock));
    ASSERT_TRUE(j["items"].is_array());
    ASSERT_EQ(j["items"].size(), 2u);
    EXPECT_EQ(j["items"][1]["id"], std::to_string(second));
    // Money inside the items is written with a decimal comma, although it was stored with a point.
    EXPECT_EQ(j["items"][0]["real_discount"], "0,6");
}

TEST_F(OrdersTest, ItemListKeepsWholePricedCopiesNewestFirst) {
    TListOrderItems list;
    list.SetDeskName("Bar");
    EXPECT_EQ(list.DeskName(), "Bar");
    TDataOrderItem item;
    // One item object is reused for all three rounds. The list still ends with ids 3 and 1, so it
    // keeps copies, puts the newest at index 0 and rounds 10.5 to 10.
    for (int i = 1; i <= 3; ++i) {
        item.ID = i;
        item.Count = i == 2 ? 0 : 1; // a count of 0 is not kept
        item.Price = 10.5L;
        list.Add(item, false, true);
    }
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Items(0).ID, 3);
    EXPECT_EQ(list.Items(1).ID, 1);
    EXPECT_EQ(list.Items(0).Price, 10);
}

} // namespace
