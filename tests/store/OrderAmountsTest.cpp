// Amounts of order items and orders, the rounding rules and the sync predicates.
#include "MoneyFixture.h"

#include "base/Rounding.h"
#include "base/Settings.h"
#include "store/OrdersBase.h"

#include <gtest/gtest.h>

namespace {

// A half goes to the even neighbour: 2.5 gives 2, but 3.5 gives 4 and 99.5 gives 100. The sign
// does not change this, so -2.5 gives -2.
TEST(RoundingTest, WholeAndCentsGoHalvesToEven) {
    struct Case {
        long double Value, Whole;
    } wholes[] = {{2.5L, 2}, {3.5L, 4}, {-2.5L, -2}, {200.4L, 200}, {99.5L, 100}, {0.49L, 0}, {120.6L, 121}};
    for (const Case& c : wholes) EXPECT_EQ(RoundToWhole(c.Value), c.Whole) << static_cast<double>(c.Value);

    // 2.625, 0.375 and 0.125 have an exact binary form, so they are true halves of a cent. A
    // decimal such as 2.675 is held slightly off and would not test the rule.
    struct CentCase {
        long double Value;
        double Cents;
    } cents[] = {{2.625L, 2.62}, {0.375L, 0.38}, {0.125L, 0.12}, {46.859504L, 46.86}, {-2.625L, -2.62}, {7, 7}};
    for (const CentCase& c : cents)
        EXPECT_DOUBLE_EQ(static_cast<double>(RoundToCents(c.Value)), c.Cents) << static_cast<double>(c.Value);
}

// The final price is count x price less the real discount, which applies to the whole line and not
// to a piece: 3 x 100 - 30 = 270. The VAT is already contained in that price, so it is taken out
// of it and not added on top.
TEST(OrderItemAmountsTest, FinalPriceAndVatValue) {
    struct Case {
        long double Count, Price, RealDiscount, Vat;
        double Final, VatValue;
    } cases[] = {
        {3, 100, 30, 21, 270, 46.86},  // 270 / 121 x 21 = 46.859...
        {1, 12, 0, 28, 12, 2.62},      // 12 / 128 x 28 = 2.625 exactly: to the even cent
        {1, 4, 0, 28, 4, 0.88},        // 0.875 exactly: to the even cent upwards
        {2, 50, 0, 0, 100, 0},         // no VAT
        {1.5L, 80, 0, 15, 120, 15.65}, // 15.652...
        {1, 100, 100, 21, 0, 0},       // fully discounted
    };
    for (const Case& c : cases) {
        TBaseDataOrderItem item;
        item.Count = c.Count;
        item.Price = c.Price;
        item.RealDiscount = c.RealDiscount;
        item.Vat = c.Vat;
        EXPECT_DOUBLE_EQ(static_cast<double>(item.GetFinalPrice()), c.Final) << static_cast<double>(c.Price);
        EXPECT_DOUBLE_EQ(static_cast<double>(item.GetVatValue()), c.VatValue) << static_cast<double>(c.Price);
    }
}

// "$" is an amount per piece, so 5 on 3 pieces gives 15 whatever the price. "%" works on the line:
// 80 x 2 x 10 / 100 = 16. An empty or unknown type gives no discount and no text, even though
// Discount is set.
TEST(OrderItemAmountsTest, DiscountValueAndInfoByType) {
    struct Case {
        const char* Type;
        long double Discount, Price, Count;
        double Value;
        const char* Info;
    } cases[] = {
        {"$", 5, 30, 3, 15, " - 5 Kč"},     // per piece
        {"%", 10, 80, 2, 16, " - 10%"},     // percent of price x count
        {"%", 12.5L, 40, 1, 5, " - 12,5%"}, // the regional decimal comma
        {"", 10, 80, 2, 0, ""},
        {"X", 10, 80, 2, 0, ""},
    };
    for (const Case& c : cases) {
        TBaseDataOrderItem item;
        item.DiscountType = c.Type;
        item.Discount = c.Discount;
        item.Price = c.Price;
        item.Count = c.Count;
        EXPECT_DOUBLE_EQ(static_cast<double>(item.GetRealDiscount()), c.Value) << c.Type;
        EXPECT_EQ(item.GetDiscountInfo(), c.Info) << c.Type;
    }
}

// A half portion can be marked by IsHalf or by a negative IDProduct, and either one makes the
// button negative. With both set the sign is not turned twice: -12 stays -12. GetProductID drops
// the sign, so both portions lead to the same product.
TEST(OrderItemAmountsTest, ProductIDAndButtonIdentificator) {
    struct Case {
        int IDProduct;
        bool IsHalf;
        int ProductID, Button;
    } cases[] = {{12, true, 12, -12}, {12, false, 12, 12}, {-12, true, 12, -12}, {-12, false, 12, -12}, {0, true, 0, 0}};
    for (const Case& c : cases) {
        TBaseDataOrderItem item;
        item.IDProduct = c.IDProduct;
        item.IsHalf = c.IsHalf;
        EXPECT_EQ(item.GetProductID(), c.ProductID) << c.IDProduct << " " << c.IsHalf;
        EXPECT_EQ(item.GetButtonIdentificator(), c.Button) << c.IDProduct << " " << c.IsHalf;
    }
}

// CountNew is what has not been confirmed yet, 3 - 1 = 2. IsNew is stricter: a single confirmed
// piece already makes it false. The steps below change b one field at a time to show which
// comparison looks at which field.
TEST(OrderItemAmountsTest, NewCountsAndComparisons) {
    TBaseDataOrderItem a;
    a.Exists = true;
    a.IDProduct = 7;
    a.Name = "Pivo";
    a.Price = 45;
    a.Vat = 21;
    a.VatType = "FULL";
    a.Count = 3;
    a.ClosedCount = 1;
    EXPECT_EQ(a.CountNew(), 2);
    EXPECT_FALSE(a.IsNew());

    TBaseDataOrderItem b;
    b.Assign(a);
    EXPECT_TRUE(a.IsSame(b));
    EXPECT_TRUE(a.IsExactlySame(b));
    EXPECT_TRUE(a.CanMerge(b));

    b.IsHalf = true; // a half portion is another button
    EXPECT_FALSE(a.IsSame(b));
    b.IsHalf = false;
    b.Note = "bez pěny";
    EXPECT_FALSE(a.IsSame(b));
    EXPECT_TRUE(a.IsExactlySame(b)); // the note is no part of exact sameness
    EXPECT_FALSE(a.CanMerge(b));
    b.Note = "";
    b.ClosedCount = 0; // now new, a is not
    EXPECT_TRUE(b.IsNew());
    EXPECT_FALSE(a.IsExactlySame(b));
    EXPECT_TRUE(a.CanMerge(b)); // both still have something new
    // All 3 pieces of b are now confirmed. With nothing new on one side the two may not be merged.
    b.ClosedCount = 3;
    EXPECT_FALSE(a.CanMerge(b));
    // The group counts for exact sameness but not for IsSame. ClosedCount goes back to 1, as in a,
    // so that the group is the one remaining difference.
    b.IDGroup = 2;
    b.ClosedCount = 1;
    EXPECT_FALSE(a.IsExactlySame(b));
    EXPECT_TRUE(a.IsSame(b));
    TBaseDataOrderItem missing;
    // An empty item may not be merged even with itself, though both sides agree in every field.
    EXPECT_FALSE(missing.CanMerge(missing));
}

TEST(OrderItemAmountsTest, AssignFromAnotherItemMakesThePriceWhole) {
    struct Case {
        long double Price;
        double Whole;
    } cases[] = {{12.5L, 12}, {13.5L, 14}, {99.4L, 99}, {100, 100}};
    for (const Case& c : cases) {
        TDataOrderItem source;
        source.Price = c.Price;
        source.Name = "x";
        auto copy = source.Clone();
        auto* item = dynamic_cast<TDataOrderItem*>(copy.get());
        // The cast gives null if Clone answers an object of another class. The assertion stops the
        // test before the pointer is used.
        ASSERT_NE(item, nullptr);
        EXPECT_DOUBLE_EQ(static_cast<double>(item->Price), c.Whole);
        EXPECT_EQ(item->Name, "x");
    }
}

class OrderPredicatesTest : public MoneyTest {};

// Three conditions must hold together: EET is enabled on the order, the payment is not
// ENTERPRISE_ACCOUNT, and a TAKEAWAY order also needs the setting. For a NORMAL order the setting
// plays no part. The lower case "takeaway" does not count as take-away, so it passes with the
// setting off.
TEST_F(OrderPredicatesTest, CanSyncToEET) {
    struct Case {
        bool EETEnabled;
        const char* Payment;
        const char* Type;
        bool SendTakeAway;
        bool Expected;
    } cases[] = {
        {true, "CASH", "NORMAL", false, true},
        {false, "CASH", "NORMAL", true, false},
        {true, "CREDIT_CARD", "NORMAL", false, true},
        {true, "TICKET", "NORMAL", false, true},
        {true, "ENTERPRISE_ACCOUNT", "NORMAL", true, false},
        {true, "ENTERPRISE_ACCOUNT", "TAKEAWAY", true, false},
        {true, "CASH", "TAKEAWAY", false, false},
        {true, "CASH", "TAKEAWAY", true, true},
        {true, "CASH", "takeaway", false, true}, // types compare exactly
    };
    for (const Case& c : cases) {
        // The setting outlives a single case, so each case writes its own value, false included.
        SetLocalSeting(SetingSendTakeAwayEET, c.SendTakeAway);
        TBaseDataOrder order;
        order.EETEnabled = c.EETEnabled;
        order.PaymentMethod = c.Payment;
        order.Typ = c.Type;
        EXPECT_EQ(order.CanSyncToEET(), c.Expected) << c.Payment << " " << c.Type << " " << c.SendTakeAway;
    }
}

// A sync time counts from above day 1000: exactly 1000 is still unsynced, while 1000.5 is synced.
// For QM the Synced flag is enough by itself, as the last case shows with a time of 0.
TEST_F(OrderPredicatesTest, SyncStates) {
    struct Case {
        TDateTime QMSynced;
        bool Synced;
        TDateTime EETSynced;
        const char* SyncType;
        const char* Type;
        bool InQM, InEET, Online, TakeAway;
    } cases[] = {
        {0, false, 0, "OFFLINE", "NORMAL", false, false, false, false},
        {1000, false, 1000, "ONLINE", "TAKEAWAY", false, false, true, true},
        {1000.5, false, 1000.5, "ONLINE", "NORMAL", true, true, true, false},
        {0, true, 45000, "", "", true, true, false, false},
    };
    for (const Case& c : cases) {
        TBaseDataOrder order;
        order.QMSynced = c.QMSynced;
        order.Synced = c.Synced;
        order.EETSynced = c.EETSynced;
        order.SyncType = c.SyncType;
        order.Typ = c.Type;
        EXPECT_EQ(order.IsSyncedInQM(), c.InQM) << c.QMSynced;
        EXPECT_EQ(order.IsSyncedInEET(), c.InEET) << c.EETSynced;
        EXPECT_EQ(order.IsOnline(), c.Online) << c.SyncType;
        EXPECT_EQ(order.IsTakeAway(), c.TakeAway) << c.Type;
    }
}

// "NONE" and not an empty text is the resting value of StornoType, so ClearData has to set it
// again just as the constructor does.
TEST(OrderRecordTest, ClearedOrderHasStornoTypeNoneAndNoItems) {
    TBaseDataOrder order;
    EXPECT_EQ(order.StornoType, "NONE");
    EXPECT_EQ(order.TableName, "orders");
    order.Items.push_back(std::make_unique<TDataOrderItem>());
    order.Number = 4;
    order.ClearData();
    EXPECT_TRUE(order.Items.empty());
    EXPECT_EQ(order.Number, 0);
    EXPECT_EQ(order.StornoType, "NONE");
}

} // namespace
