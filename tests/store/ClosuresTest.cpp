// Till closings and storno records on a real database file.
#include "MoneyFixture.h"

#include "store/ClosuresClasses.h"
#include "store/StornoClasses.h"

#include <gtest/gtest.h>

namespace {

class ClosuresTest : public MoneyTest {
protected:
    // Stores an order with nothing but its closure and sync time, the two values these tests vary;
    // the other columns take their defaults.
    void AddOrder(int aClosure, const char* aQMSynced) {
        Db->Execute("INSERT INTO `orders` (`id_closure`, `qm_synced`) VALUES (?, ?)", {aClosure, aQMSynced});
    }
};

// Save() always inserts, even on an object that already carries an ID, and then takes over the ID
// of the new row. Saving the same closure twice therefore makes two closings.
TEST_F(ClosuresTest, SaveAlwaysInsertsANewRowAndReloads) {
    TDataClosure closure;
    closure.IDUser = 4;
    closure.SumCash = 200;
    closure.SumCreditCard = 50;
    closure.SumComplete = 250;
    closure.SumNotPayed = 99.5L;
    closure.SumDeliveryNormal = 250;
    closure.CreatedAt = Clock;
    closure.Save();
    // Kept aside because the second Save() replaces closure.ID, and the checks further down load
    // the first row again.
    int first = closure.ID;
    EXPECT_GT(first, 0);
    EXPECT_TRUE(closure.Exists);
    EXPECT_EQ(closure.SumNotPayed, 99.5L);
    EXPECT_EQ(closure.SyncedAt, 0);
    // A date of 0 is written as day zero of the date type, 1899-12-30, so "not synced yet" is a
    // real date in the file and not NULL.
    EXPECT_EQ(Value("SELECT `synced_at` FROM `closures`"), "1899-12-30 00:00:00");

    closure.Save();
    EXPECT_NE(closure.ID, first);
    EXPECT_EQ(Count("closures"), 2);

    TDataClosure loaded;
    loaded.GetDataOfID(first);
    EXPECT_EQ(loaded.IDUser, 4);
    EXPECT_EQ(loaded.SumCash, 200);
    EXPECT_EQ(loaded.SumComplete, 250);
    EXPECT_EQ(DateTimeToISOStr(loaded.CreatedAt), DateTimeToISOStr(Clock));

    // One day later, so that the time written by SaveSynced() cannot be mistaken for the time of
    // creation.
    Clock += 1;
    loaded.SaveSynced();
    TDataClosure synced;
    synced.GetDataOfID(first);
    EXPECT_EQ(DateTimeToISOStr(synced.SyncedAt), DateTimeToISOStr(Clock));
}

TEST_F(ClosuresTest, FailuresReachTheCaller) {
    // The trigger refuses inserts into `closures` only, so the table still exists and the update
    // of `orders` below still works.
    Db->Execute("CREATE TRIGGER `no_closures` BEFORE INSERT ON `closures` BEGIN SELECT RAISE(ABORT, 'x'); END");
    TDataClosure closure;
    EXPECT_THROW(closure.Save(), EDatabaseError);
    // Inside a transaction the closing rolls back as a whole.
    Db->Execute("INSERT INTO `orders` (`id_closure`) VALUES (0)");
    // The order is changed before the closing fails, which gives the rollback something to undo.
    // The exception from Save() ends the work early, and InTransaction() turns it into false
    // instead of passing it on.
    bool committed = Db->InTransaction([&] {
        Db->Execute("UPDATE `orders` SET `id_closure` = 1");
        closure.Save();
        return true;
    });
    EXPECT_FALSE(committed);
    EXPECT_EQ(Value("SELECT `id_closure` FROM `orders`"), "0");
    // With no open database SaveSynced() throws as well, while TDataStorno::Save() below answers
    // false. Callers have to handle the two differently.
    Db->Disconnect();
    EXPECT_THROW(closure.SaveSynced(), EDatabaseError);
}

// A closure is completed when none of its orders has a `qm_synced` below day 1000. Both the zero
// date and 1899-12-30 count as waiting, and a closure without orders is completed.
TEST_F(ClosuresTest, CompletedWhenNoOrderWaitsForTheCloud) {
    struct Case {
        std::vector<const char*> QMSynced;
        bool Completed;
    } cases[] = {
        {{"2024-05-01 10:00:00", "2024-05-01 10:00:00"}, true},
        {{"2024-05-01 10:00:00", "0000-00-00 00:00:00"}, false},
        {{"1899-12-30 00:00:00"}, false},
        {{"1902-09-26 00:00:00"}, true}, // day 1000 itself is not below day 1000
        {{}, true},
    };
    int closureID = 0;
    for (const Case& c : cases) {
        TDataClosure closure;
        closure.Save();
        ASSERT_GT(closure.ID, closureID);
        closureID = closure.ID;
        for (const char* synced : c.QMSynced) AddOrder(closure.ID, synced);
        // This order waits in every case, so the cases expecting true pass only if IsCompleted()
        // looks at its own closure's orders. The offset of 1000 keeps it clear of the IDs the
        // later cases get.
        AddOrder(closure.ID + 1000, "0000-00-00 00:00:00"); // another closure's order
        EXPECT_EQ(closure.IsCompleted(), c.Completed) << closure.ID;
    }
    // The column's default waits too.
    TDataClosure closure;
    closure.Save();
    Db->Execute("INSERT INTO `orders` (`id_closure`) VALUES (?)", {closure.ID});
    EXPECT_FALSE(closure.IsCompleted());
}

class StornoTest : public MoneyTest {};

TEST_F(StornoTest, ReadsJson) {
    struct Case {
        const char* Json;
        bool Result, ToWareHouse;
        // The count expected after starting from 7. A missing or unreadable count leaves 7, a
        // decimal comma is accepted, and a bad `id_user` or `created_at` fails the whole read and
        // leaves 0. A missing id also answers false, yet the count 3 is still taken.
        double Count;
    } cases[] = {
        {R"({"id":"1","to_warehouse":"1","count":"2"})", true, true, 2},
        {R"({"id":"1","to_warehouse":true})", true, true, 7},
        {R"({"id":"1","to_warehouse":"0"})", true, false, 7},
        {R"({"id":"1","count":"abc"})", true, false, 7},     // keeps its count
        {R"({"id":"1","count":"1,5"})", true, false, 1.5},
        {R"({"count":"3"})", false, false, 3},               // no id
        {R"({"id":"1","id_user":"x"})", false, false, 0},
        {R"({"id":"1","created_at":"yesterday"})", false, false, 0},
    };
    for (const Case& c : cases) {
        TDataStorno storno;
        storno.Count = 7;
        EXPECT_EQ(storno.Assign(TJson::parse(c.Json)), c.Result) << c.Json;
        EXPECT_EQ(storno.ToWareHouse, c.ToWareHouse) << c.Json;
        EXPECT_DOUBLE_EQ(static_cast<double>(storno.Count), c.Count) << c.Json;
    }
}

// The id from the JSON stays in the object but is not used for the row: both saves insert, and
// each row gets an id from the database.
TEST_F(StornoTest, SaveInsertsWithoutTakingTheId) {
    TDataStorno storno;
    ASSERT_TRUE(storno.Assign(TJson::parse(R"({"id":"40","id_user":"3","id_product":"12","name":"Pivo \"12\"",)"
                                           R"("count":"1,5","price":"45","to_warehouse":"1",)"
                                           R"("created_at":"2024-05-07 10:00:00"})")));
    ASSERT_TRUE(storno.Save());
    EXPECT_EQ(storno.ID, 40);
    ASSERT_TRUE(storno.Save());
    EXPECT_EQ(Count("storno"), 2);
    // The lower id belongs to the first insert; the row has to be found this way because storno.ID
    // still says 40.
    int id = std::stoi(Value("SELECT MIN(`id`) FROM `storno`"));
    EXPECT_NE(id, 40);
    EXPECT_EQ(Value("SELECT `updated_at` FROM `storno`"), DateTimeToISOStr(Clock));
    EXPECT_EQ(Value("SELECT `closed` FROM `storno`"), "1899-12-30 00:00:00");

    TDataStorno loaded;
    loaded.GetDataOfID(id);
    ASSERT_TRUE(loaded.Exists);
    EXPECT_EQ(loaded.IDUser, 3);
    EXPECT_EQ(loaded.IDProduct, 12);
    EXPECT_EQ(loaded.Name, "Pivo '12'");
    EXPECT_EQ(loaded.Count, 1.5L);
    EXPECT_EQ(loaded.Price, 45);
    EXPECT_TRUE(loaded.ToWareHouse);
    EXPECT_EQ(loaded.IDClosure, 0);
    EXPECT_EQ(DateTimeToISOStr(loaded.CreatedAt), "2024-05-07 10:00:00");

    auto copy = loaded.Clone();
    // Clone() hands back a base pointer, so the cast checks that the copy is really a storno. The
    // raw pointer stays valid only as long as `copy` owns the object.
    auto* clone = dynamic_cast<TDataStorno*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Name, "Pivo '12'");
    EXPECT_EQ(clone->ID, id);

    Db->Disconnect();
    EXPECT_FALSE(storno.Save());
}

} // namespace
