// The JSON forms of order items and orders as terminals and peers exchange them.
#include "MoneyFixture.h"

#include "store/OrdersBase.h"

#include <gtest/gtest.h>

namespace {

class OrderJsonTest : public MoneyTest {};

TJson Parse(const std::string& aText) { return TJson::parse(aText); }

// Numbers and flags may arrive as strings or as bare JSON values: product_id is a number and
// is_half a literal true, while is_takeaway is "1". A member with an unknown name is passed over
// and does not fail the read.
TEST_F(OrderJsonTest, ItemReadsEveryMember) {
    TBaseDataOrderItem item;
    ASSERT_TRUE(item.Assign(Parse(R"({"id":"5","desk_id":"2","order_id":"0","product_id":-12,"id_group":"1",
        "id_sub_group":"3","name":"Guláš \"velký\"","price":"129","vat":"21","vat_type":"FULL","count":"1,5",
        "closed_count":"1","in_stocks":"-2,25","is_takeaway":"1","is_half":true,"discount_type":"%",
        "discount":"10","real_discount":"19,35","discount_created_by":"4","_category_color":"FF00FF",
        "updated_at":"2024-05-07 10:00:00","unknown":"x"})")));
    EXPECT_EQ(item.ID, 5);
    EXPECT_EQ(item.IDDesk, 2);
    EXPECT_EQ(item.IDProduct, -12);
    EXPECT_EQ(item.IDGroup, 1);
    EXPECT_EQ(item.IDSubGroupX, 3);
    // The double quotes stay as they are here; a desk's Save turns them into single ones.
    EXPECT_EQ(item.Name, "Guláš \"velký\"");
    EXPECT_EQ(item.Price, 129);
    EXPECT_EQ(item.Vat, 21);
    EXPECT_EQ(item.VatType, "FULL");
    EXPECT_EQ(item.Count, 1.5L);
    EXPECT_EQ(item.ClosedCount, 1);
    EXPECT_EQ(item.InStocks, -2.25L);
    EXPECT_TRUE(item.IsTakeAway);
    EXPECT_TRUE(item.IsHalf);
    EXPECT_EQ(item.DiscountType, "%");
    EXPECT_EQ(item.Discount, 10);
    // 19.35 has no exact binary form, so it is compared as a double. 1.5 and -2.25 above are exact
    // and can be compared directly.
    EXPECT_DOUBLE_EQ(static_cast<double>(item.RealDiscount), 19.35);
    EXPECT_EQ(item.DiscountCreatedBy, 4);
    EXPECT_EQ(item._CategoryColor, "FF00FF");
    EXPECT_EQ(DateTimeToISOStr(item.UpdatedAt), "2024-05-07 10:00:00");
}

TEST_F(OrderJsonTest, ItemNumbersUnderTheDecimalComma) {
    struct Case {
        const char* Json;
        bool Result;
        double Count, Price, ClosedCount;
    } cases[] = {
        // The count in the regional form.
        {R"({"id":"1","count":"1,5","price":"50"})", true, 1.5, 50, 0},
        // A number that is none keeps the value the item had.
        {R"({"id":"1","count":"2","price":"x"})", true, 2, 7, 0},
        // A decimal point passes the number test and then fails the regional conversion: the whole read fails.
        {R"({"id":"1","count":"1.5"})", false, 0, 0, 0},
        {R"({"id":"1","count":1.5})", false, 0, 0, 0},
        // The confirmed count is converted without the test: a bad text fails the whole item.
        {R"({"id":"1","count":"2","closed_count":"x"})", false, 0, 0, 0},
        {R"({"id":"1","closed_count":"0,5"})", true, 0, 7, 0.5},
        // Integers are strict.
        {R"({"id":"abc","count":"2"})", false, 0, 0, 0},
        {R"({"id":"1","desk_id":"1,5"})", false, 0, 0, 0},
        {R"({"id":"1","updated_at":"2024-05-07"})", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TBaseDataOrderItem item;
        // The values set before the read tell three outcomes apart: 7 means the price was left
        // alone, 50 that it was read, and 0 that the whole item was cleared.
        item.Price = 7;
        item.Name = "old";
        EXPECT_EQ(item.Assign(Parse(c.Json)), c.Result) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(item.Count), c.Count) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(item.Price), c.Price) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(item.ClosedCount), c.ClosedCount) << c.Json;
        if (!c.Result) {
            // A failed read leaves nothing behind, not even the old name, which none of the
            // failing texts mentions.
            EXPECT_EQ(item.ID, 0) << c.Json; // cleared
            EXPECT_EQ(item.Name, "") << c.Json;
        }
    }
}

// An item exists once it has an id, a product or a count; a name with count "0" is not enough.
// is_takeaway takes "1" or the literal true, but not the text "true". A bad author reads as 0 and
// the item still succeeds, whereas a bad id would fail it.
TEST_F(OrderJsonTest, ItemFlagsAuthorAndExistence) {
    struct Case {
        const char* Json;
        bool Exists, TakeAway;
        int Author;
    } cases[] = {
        {R"({"count":"1","is_takeaway":"1"})", true, true, 0},
        {R"({"product_id":"3","is_takeaway":true})", true, true, 0},
        {R"({"id":"2","is_takeaway":"0"})", true, false, 0},
        {R"({"id":"2","is_takeaway":"true"})", true, false, 0},
        {R"({"id":"2","is_takeaway":false})", true, false, 0},
        {R"({"name":"nothing","count":"0"})", false, false, 0},
        // The reader takes the author only under its proper name, and only an integer text.
        {R"({"id":"2","discount_created_by":"9"})", true, false, 9},
        {R"({"id":"2","discount_crated_by":"9"})", true, false, 0},
        {R"({"id":"2","discount_created_by":"nobody"})", true, false, 0},
    };
    for (const Case& c : cases) {
        TBaseDataOrderItem item;
        EXPECT_EQ(item.Assign(Parse(c.Json)), c.Exists) << c.Json;
        EXPECT_EQ(item.Exists, c.Exists) << c.Json;
        EXPECT_EQ(item.IsTakeAway, c.TakeAway) << c.Json;
        EXPECT_EQ(item.DiscountCreatedBy, c.Author) << c.Json;
    }
}

TEST_F(OrderJsonTest, ItemWritesStringsInTheRegionalFormAndReadsItselfBack) {
    TBaseDataOrderItem item;
    item.ID = 8;
    item.IDProduct = 3;
    item.Name = "Pivo";
    item.Price = 45;
    item.Vat = 21;
    item.Count = 2.5L;
    item.ClosedCount = 1;
    item.IsHalf = true;
    item.DiscountType = "$";
    item.Discount = 2.5L;
    item.RealDiscount = 6.25L;
    item.DiscountCreatedBy = 4;
    item.UpdatedAt = Clock;
    TJson j = item.ToJSON();
    // The whole text is compared, so the order and the spelling of the members are fixed along
    // with the values. Numbers are strings with a decimal comma, and flags are "1" or "0".
    EXPECT_EQ(j.dump(), R"({"id":"8","desk_id":"0","order_id":"0","product_id":"3","id_group":"0",)"
                        R"("id_sub_group":"0","name":"Pivo","price":"45","vat":"21","vat_type":"","count":"2,5",)"
                        R"("closed_count":"1","in_stocks":"0","is_takeaway":"0","is_half":"1",)"
                        R"("discount_type":"$","discount":"2,5","real_discount":"6,25",)"
                        R"("discount_crated_by":"4","_category_color":"","updated_at":"2024-05-07 14:03:07"})");

    TBaseDataOrderItem back;
    ASSERT_TRUE(back.Assign(j));
    EXPECT_EQ(back.Count, 2.5L);
    EXPECT_EQ(back.RealDiscount, 6.25L);
    EXPECT_TRUE(back.IsHalf);
    EXPECT_EQ(back.DiscountCreatedBy, 0); // written under the peers' spelling, which the reader does not take
}

// An order is read more leniently than an item: bad texts in number, created_by and discount leave
// 0 and the read goes on. That does not hold for each integer, since a bad id_closure below fails
// the whole order.
TEST_F(OrderJsonTest, OrderReadsItsFormWithItems) {
    TBaseDataOrder order;
    ASSERT_TRUE(order.Assign(Parse(R"({"id":"3","desk_id":"2","quelmar_id":"77","number":"x","type":"TAKEAWAY",
        "payment_method":"CARD","eet_enabled":true,"synced":"1","take_data":"2024-05-07 12:00:00",
        "take_date":"2024-01-01 00:00:00","total":"200,4","created_by":"abc","desk_created_by":"6",
        "discount":"x","real_discount":"20","storno_id":"0","items":[{"id":"1","count":"2"},
        {"id":"2","closed_count":"bad"},{"id":"3","count":"1"}],"note":"okno"})")));
    EXPECT_EQ(order.ID, 3);
    EXPECT_EQ(order.IDInQuelmar, 77);
    EXPECT_EQ(order.Number, 0); // not an integer text: left as it was
    EXPECT_EQ(order.Typ, "TAKEAWAY");
    EXPECT_TRUE(order.EETEnabled);
    EXPECT_TRUE(order.Synced);
    // Both members are present with different dates, so the result shows which one was taken.
    EXPECT_EQ(DateTimeToISOStr(order.TakeDate), "2024-05-07 12:00:00"); // "take_date" is not read
    EXPECT_DOUBLE_EQ(static_cast<double>(order.Total), 200.4);
    EXPECT_EQ(order.CreatedBy, 0);
    EXPECT_EQ(order.DeskCreatedBy, 6);
    EXPECT_EQ(order.Discount, 0);
    EXPECT_EQ(order.RealDiscount, 20);
    EXPECT_EQ(order.Note, "okno");
    ASSERT_EQ(order.Items.size(), 2u); // the bad item is skipped, reading goes on
    EXPECT_EQ(order.Items[0]->ID, 1);
    // Later items move up: the third item of the text ends at index 1, so an index here need not
    // match the place in the text.
    EXPECT_EQ(order.Items[1]->ID, 3);
    EXPECT_EQ(CountLogLines("Chyba parsování response polozek objednávky"), 1);

    TBaseDataOrder bad;
    // Set before the failing read to show that the order is cleared, not just left unread.
    bad.Number = 5;
    EXPECT_FALSE(bad.Assign(Parse(R"({"id":"3","id_closure":"x"})")));
    EXPECT_EQ(bad.ID, 0);
    EXPECT_EQ(bad.Number, 0);
    EXPECT_FALSE(bad.Assign(Parse(R"({"desk_id":"2"})"))); // no id
    // "items" that is no array is logged and the other members still read.
    EXPECT_TRUE(bad.Assign(Parse(R"({"items":{"a":1},"id":"9"})")));
    EXPECT_EQ(bad.ID, 9);
}

// The written form differs from the one Assign reads. The date goes out as take_date, which the
// reader does not take, and the items become separate members named "items[0]", "items[1]" and not
// one array.
TEST_F(OrderJsonTest, OrderWritesItsForm) {
    TBaseDataOrder order;
    order.ID = 3;
    order.Number = 12;
    order.Typ = "NORMAL";
    order.PaymentMethod = "CASH";
    order.EETEnabled = true;
    order.TakeDate = Clock;
    // 200.5 lies exactly between two whole numbers, and 200 is the even one.
    order.Total = 200.5L;
    order.StornoId = 2;
    order.DeskName = "Stůl 1"; // the desk fields are no part of the form
    order.Items.push_back(std::make_unique<TDataOrderItem>());
    order.Items.push_back(std::make_unique<TDataOrderItem>());
    order.Items[1]->ID = 6;
    TJson j = order.ToJson();
    EXPECT_EQ(j["id"], "3");
    EXPECT_EQ(j["number"], "12");
    EXPECT_EQ(j["eet_enabled"], "1");
    EXPECT_EQ(j["synced"], "0");
    EXPECT_EQ(j["take_date"], "2024-05-07 14:03:07");
    EXPECT_FALSE(j.contains("take_data"));
    EXPECT_EQ(j["total"], "200"); // whole, halves to even
    EXPECT_EQ(j["storno_type"], "NONE");
    EXPECT_EQ(j["storno_id"], "2");
    // QMSynced was not set, and a date of 0 is written as this text and not left out.
    EXPECT_EQ(j["qm_synced"], "1899-12-30 00:00:00");
    EXPECT_FALSE(j.contains("desk_name") && j["desk_name"] == "Stůl 1");
    EXPECT_FALSE(j.contains("discount"));
    // Asserted, because the next line looks inside this member.
    ASSERT_TRUE(j.contains("items[1]"));
    EXPECT_EQ(j["items[1]"]["id"], "6");
    EXPECT_FALSE(j.contains("items"));
    // The item members are objects and are left out of the check; each other member has to be a
    // string.
    for (const auto& member : j.items())
        if (member.key().rfind("items[", 0) != 0) {
            EXPECT_TRUE(member.value().is_string()) << member.key();
        }
}

} // namespace
