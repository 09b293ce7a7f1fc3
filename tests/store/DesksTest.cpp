// Desks and desk discounts on a real database file.
#include "MoneyFixture.h"

#include "store/DeskClasses.h"
#include "store/DiscountsClasses.h"

#include <gtest/gtest.h>

namespace {

// Each test starts on its own new database with the clock held at a fixed moment, so a row count
// or an exact time can be expected without regard to other tests.
class DesksTest : public MoneyTest {
protected:
    // Builds a desk in memory without saving it. CreatedAt lies one day before Clock (a TDateTime
    // counts in days), so a time copied from CreatedAt can be told from one taken from the clock.
    TDataDesk NewDesk(const std::string& aName) {
        TDataDesk desk;
        desk.Name = aName;
        desk.Note = "u okna";
        desk.CreatedBy = 3;
        desk.CreatedAt = Clock - 1;
        return desk;
    }
};

TEST_F(DesksTest, SaveRules) {
    struct Case {
        TDateTime Closed;
        const char* Type;
        const char* Note, *StoredType;
    } cases[] = {
        {0, "", "u okna", "TABLE"},
        {0, "BAR", "u okna", "BAR"},
        {1000, "", "u okna", "TABLE"}, // day 1000 is not a set date
        {45000.5, "ROOM", "", "ROOM"}, // a closed desk keeps no note
    };
    for (const Case& c : cases) {
        TDataDesk desk = NewDesk("Stůl");
        desk.Closed = c.Closed;
        desk.DeskType = c.Type;
        ASSERT_TRUE(desk.Save());
        // The cases share one database and add a desk each, so the row has to be picked by id.
        EXPECT_EQ(Value("SELECT `note` FROM `desks` WHERE `id` = ?", {desk.ID}), c.Note) << c.Closed;
        EXPECT_EQ(Value("SELECT `type` FROM `desks` WHERE `id` = ?", {desk.ID}), c.StoredType) << c.Type;
        // Save also puts the default type back into the object, so memory and table agree.
        EXPECT_EQ(desk.DeskType, c.StoredType);
    }
}

TEST_F(DesksTest, InsertTakesUpdatedAtFromCreatedAtAndUpdateStampsNow) {
    TDataDesk desk = NewDesk("Stůl \"1\"");
    desk.Startup = true;
    ASSERT_TRUE(desk.Save());
    int id = desk.ID;
    EXPECT_GT(id, 0);
    // Double quotes in the name become single ones, and after Save the object holds that stored
    // form.
    EXPECT_EQ(desk.Name, "Stůl '1'");
    EXPECT_TRUE(desk.Startup);
    // On an insert the time comes from CreatedAt, a day before the clock. The update below takes
    // the clock instead.
    EXPECT_EQ(DateTimeToISOStr(desk.UpdatedAt), DateTimeToISOStr(Clock - 1));
    EXPECT_EQ(Value("SELECT `updated_at` FROM `desks`"), Value("SELECT `created_at` FROM `desks`"));
    // An open desk has Closed 0, and day 0 of TDateTime is written as this date.
    EXPECT_EQ(Value("SELECT `closed` FROM `desks`"), "1899-12-30 00:00:00");

    // Half a day forward gives 2024-05-08 02:03:07. The update must show that time, while
    // CreatedAt stays at Clock - 1.5, which is still 2024-05-06 14:03:07.
    Clock += 0.5;
    desk.Note = "nová";
    ASSERT_TRUE(desk.Save());
    EXPECT_EQ(desk.ID, id);
    EXPECT_EQ(Count("desks"), 1);
    EXPECT_EQ(desk.Note, "nová");
    EXPECT_EQ(DateTimeToISOStr(desk.UpdatedAt), DateTimeToISOStr(Clock));
    EXPECT_EQ(DateTimeToISOStr(desk.CreatedAt), DateTimeToISOStr(Clock - 1.5));

    // Reopening: created now by the user, open again.
    desk.Closed = Clock;
    // The closed state is saved first, so that the 0 expected below has to come from SaveCreated.
    ASSERT_TRUE(desk.Save());
    Clock += 0.25;
    ASSERT_TRUE(desk.SaveCreated(9));
    EXPECT_EQ(desk.ID, id);
    EXPECT_EQ(desk.CreatedBy, 9);
    EXPECT_EQ(desk.Closed, 0);
    EXPECT_EQ(DateTimeToISOStr(desk.CreatedAt), DateTimeToISOStr(Clock));
}

TEST_F(DesksTest, FailedSaveIsReported) {
    // The trigger makes SQLite refuse the insert itself, so the failure comes from the database
    // and not from a check of the desk's values.
    Db->Execute("CREATE TRIGGER `no_desks` BEFORE INSERT ON `desks` BEGIN SELECT RAISE(ABORT, 'refused'); END");
    TDataDesk desk = NewDesk("Bar");
    EXPECT_FALSE(desk.Save());
    // Comparing the whole list also proves that the failure is reported exactly once.
    EXPECT_EQ(Errors, (std::vector<std::string>{"Při ukládání stolu došlo k chybě"}));
}

// A lookup that finds no row leaves the object as it was. A caller that reuses an object therefore
// cannot learn from Exists whether the latest lookup succeeded.
TEST_F(DesksTest, LoadsDoNotClearFirst) {
    TDataDesk first = NewDesk("A");
    first.Startup = true;
    ASSERT_TRUE(first.Save());
    TDataDesk second = NewDesk("B");
    second.Startup = true;
    ASSERT_TRUE(second.Save());

    TDataDesk desk;
    desk.GetDataStartup();
    // Both desks are marked as startup, and the one saved first is taken.
    EXPECT_EQ(desk.ID, first.ID);
    desk.GetDataOfName("B");
    EXPECT_EQ(desk.ID, second.ID);
    desk.GetDataOfName("nobody"); // keeps what it held
    EXPECT_EQ(desk.ID, second.ID);
    EXPECT_EQ(desk.Name, "B");
    // No desk has this id. Exists is still true, left over from the load of B.
    desk.GetDataOfID(first.ID + 100);
    EXPECT_TRUE(desk.Exists);
    EXPECT_EQ(desk.ID, second.ID);
    TDataDesk none;
    none.GetDataStartup();
    none.GetDataOfID(first.ID);
    EXPECT_EQ(none.Name, "A");

    // A name with double quotes is found in its stored form.
    TDataDesk quoted = NewDesk("Stůl \"7\"");
    ASSERT_TRUE(quoted.Save());
    TDataDesk byName;
    // The table holds Stůl '7', so the lookup has to change the quotes in the same way as Save
    // does, or it would find nothing.
    byName.GetDataOfName("Stůl \"7\"");
    EXPECT_EQ(byName.ID, quoted.ID);

    // A creator that is no integer reads as 0.
    Db->Execute("UPDATE `desks` SET `created_by` = 'x' WHERE `id` = ?", {first.ID});
    TDataDesk odd;
    odd.GetDataOfID(first.ID);
    EXPECT_TRUE(odd.Exists);
    EXPECT_EQ(odd.CreatedBy, 0);
}

// The sum is price x count of the desk's items, less their real discounts, less the discounts
// booked on the desk itself. Rows of other desks and discounts that belong to an order must stay
// out.
TEST_F(DesksTest, SumAndItemsCount) {
    TDataDesk desk = NewDesk("A");
    ASSERT_TRUE(desk.Save());
    // A desk without rows must give 0, although an SQL SUM over no rows is NULL.
    EXPECT_EQ(desk.GetSumPrice(), 0);
    EXPECT_EQ(desk.GetItemsCount(), 0);

    AddItem(desk.ID, 0, 1, "100", "2", "20");
    AddItem(desk.ID, 0, 2, "50", "2");
    AddDiscount(desk.ID, 0, "30");
    AddItem(desk.ID + 100, 0, 1, "1000", "1"); // another desk
    AddDiscount(0, 5, "40");                 // an order's discount
    // 100 x 2 + 50 x 2 = 300 before the two discounts.
    EXPECT_EQ(desk.GetSumPrice(), 250);       // 300 - 20 - 30
    // Item rows are counted, not pieces: the counts add up to 4, but there are two rows.
    EXPECT_EQ(desk.GetItemsCount(), 2);

    TDataDesk onlyDiscount = NewDesk("B");
    ASSERT_TRUE(onlyDiscount.Save());
    AddDiscount(onlyDiscount.ID, 0, "15");
    // With no items to set it against, the discount takes the sum below zero; it is not held at 0.
    EXPECT_EQ(onlyDiscount.GetSumPrice(), -15);

    // Not rounded here.
    TDataDesk half = NewDesk("C");
    ASSERT_TRUE(half.Save());
    // A negative discount raises the sum: 99 - (-0.5) = 99.5. That value is exact in binary, so it
    // can be compared without a tolerance.
    AddItem(half.ID, 0, 1, "99", "1", "-0.5");
    EXPECT_EQ(half.GetSumPrice(), 99.5L);
}

// SaveClosed sets closed_count to count in each item row of the desk. The first item goes from 1
// up to 3, and the second from 3 down to 1, so the old value plays no part. The item of the other
// desk keeps 0.
TEST_F(DesksTest, SaveClosedConfirmsEveryItemOfTheDesk) {
    TDataDesk desk = NewDesk("A");
    ASSERT_TRUE(desk.Save());
    int a = AddItem(desk.ID, 0, 1, "100", "3", "0", "1");
    int b = AddItem(desk.ID, 0, 2, "50", "1", "0", "3");
    int other = AddItem(desk.ID + 100, 0, 2, "50", "2");
    ASSERT_TRUE(desk.SaveClosed());
    EXPECT_EQ(Value("SELECT `closed_count` FROM `orders_items` WHERE `id` = ?", {a}), "3");
    EXPECT_EQ(Value("SELECT `closed_count` FROM `orders_items` WHERE `id` = ?", {b}), "1");
    EXPECT_EQ(Value("SELECT `closed_count` FROM `orders_items` WHERE `id` = ?", {other}), "0");
    EXPECT_EQ(Value("SELECT `updated_at` FROM `orders_items` WHERE `id` = ?", {a}), DateTimeToISOStr(Clock));
}

// Assign needs an id to succeed. A number that is no integer, such as "250,5" or an empty text,
// fails the whole read, and the id that was present is then gone too: ID is 0 although the text
// says 4. The all-zero date is accepted.
TEST_F(DesksTest, ReadsItsJsonForm) {
    struct Case {
        const char* Json;
        bool Result, Startup;
        int ID, SumPrice;
    } cases[] = {
        {R"({"id":"4","name":"Bar","startup":true,"sum_price":"250","closed":"0000-00-00 00:00:00"})", true, true, 4,
         250},
        {R"({"id":4,"startup":"1"})", true, false, 4, 0}, // only the literal true
        {R"({"name":"Bar"})", false, false, 0, 0},
        {R"({"id":"4","sum_price":"250,5"})", false, false, 0, 0},
        {R"({"id":"4","created_by":""})", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        TDataDesk desk;
        EXPECT_EQ(desk.Assign(TJson::parse(c.Json)), c.Result) << c.Json;
        EXPECT_EQ(desk.Startup, c.Startup) << c.Json;
        EXPECT_EQ(desk.ID, c.ID) << c.Json;
        EXPECT_EQ(desk._SumPrice, c.SumPrice) << c.Json;
    }
}

// The fixed clock matters even where no table is used, since a new discount already takes its
// UpdatedAt from it.
class DiscountsTest : public MoneyTest {};

// The result follows the discount value, not the id or the real discount: the first case has both
// of those and still gives false. In the last case "5" is readable, but the bad created_by fails
// the read and Discount ends at 0.
TEST_F(DiscountsTest, ReadsJsonAndExistsOnlyWithADiscount) {
    struct Case {
        const char* Json;
        bool Result;
        double Discount, ProductCount;
    } cases[] = {
        {R"({"id":"3","discount":"0","real_discount":"10"})", false, 0, 0},
        {R"({"discount":"10","product_count":"1,5"})", true, 10, 1.5},
        {R"({"id":"3","discount":"x","product_count":"y"})", false, 0, 0},
        {R"({"id":"3","discount":"2.5"})", false, 0, 0},       // the regional form only
        {R"({"discount":"5","created_by":"eva"})", false, 0, 0}, // integers are strict
    };
    for (const Case& c : cases) {
        TDataDiscount discount;
        EXPECT_EQ(discount.Assign(TJson::parse(c.Json)), c.Result) << c.Json;
        EXPECT_EQ(discount.Exists, c.Result) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(discount.Discount), c.Discount) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(discount.ProductCount), c.ProductCount) << c.Json;
    }
}

TEST_F(DiscountsTest, SaveRoundTripWithTheRegionalProductCount) {
    TDataDiscount discount;
    EXPECT_EQ(DateTimeToISOStr(discount.UpdatedAt), DateTimeToISOStr(Clock));
    ASSERT_TRUE(discount.Assign(TJson::parse(
        R"({"desk_id":"2","product_id":"12","product_count":"1,5","discount_type":"%","discount":"10",)"
        R"("real_discount":"19,35","created_by":"4"})")));
    ASSERT_TRUE(discount.Save());
    int id = discount.ID;
    EXPECT_GT(id, 0);
    // The product count is stored as text with a decimal comma, while the two amounts are stored
    // as numbers, which is why 10 comes back as 10.0 in the next check.
    EXPECT_EQ(Value("SELECT `product_count` FROM `discounts`"), "1,5");
    EXPECT_EQ(Value("SELECT `discount` || '/' || `real_discount` FROM `discounts`"), "10.0/19.35");
    EXPECT_EQ(discount.ProductCount, 1.5L);
    EXPECT_EQ(discount.IDDesk, 2);
    EXPECT_EQ(discount.CreatedBy, 4);
    EXPECT_TRUE(discount.IsPercent());

    TJson j = discount.ToJSON();
    EXPECT_EQ(j["product_count"], "1,5");
    EXPECT_EQ(j["real_discount"], "19,35");
    EXPECT_EQ(j["id"], std::to_string(id));
    // Every member has to be a string, ids included. The loop also covers members that are added
    // later.
    for (const auto& member : j.items()) EXPECT_TRUE(member.value().is_string()) << member.key();

    discount.IDOrder = -1;
    discount.DiscountType = "$";
    // The object kept its id from the first Save, so this one updates the row instead of adding a
    // second.
    ASSERT_TRUE(discount.Save());
    EXPECT_EQ(discount.ID, id);
    EXPECT_EQ(Count("discounts"), 1);
    EXPECT_EQ(discount.IDOrder, -1);
    EXPECT_FALSE(discount.IsPercent());

    Db->Execute("CREATE TRIGGER `no_discounts` BEFORE UPDATE ON `discounts` BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_FALSE(discount.Save());
    EXPECT_EQ(Errors, (std::vector<std::string>{"Při ukládání slevy došlo k chybě"}));
}

TEST_F(DiscountsTest, RowReadFailureIsReportedAndClears) {
    int id = AddDiscount(2, 0, "10");
    // SQLite accepts the text here, so the fault shows up when the row is read and its value is
    // converted.
    Db->Execute("UPDATE `discounts` SET `discount` = 'lots' WHERE `id` = ?", {id});
    TDataDiscount discount;
    discount.GetDataOfID(id);
    EXPECT_FALSE(discount.Exists);
    EXPECT_EQ(discount.ID, 0);
    ASSERT_EQ(Errors.size(), 1u);
    // rfind with position 0 tests whether the message starts with this text; what follows the
    // prefix is left open.
    EXPECT_EQ(Errors[0].rfind("GET DATA ROW ERROR! EConvertError - ", 0), 0u) << Errors[0];
}

// Positions count from 0 within the order. Product 12 stands at 1 and 3, and the last place wins,
// so 3 is expected. A product that is not in the order gives 0, the same answer as for one in
// first place, so 0 alone does not prove a match.
TEST_F(DiscountsTest, PositionOfTheDiscountedProductAmongTheOrderItems) {
    for (int product : {5, 12, 7, 12, 9}) AddItem(0, 30, product, "10", "1");
    // If items of other orders were counted, this one would move the answer for product 12 from 3
    // to 5.
    AddItem(0, 31, 12, "10", "1");
    struct Case {
        int Product, Position;
    } cases[] = {{12, 3}, {5, 0}, {9, 4}, {99, 0}};
    for (const Case& c : cases) {
        TDataDiscount discount;
        discount.IDOrder = 30;
        discount.IDProduct = c.Product;
        EXPECT_EQ(discount.GetDiscountOrderItem(), c.Position) << c.Product;
    }
}

} // namespace
