// Prepared statements kept by the connection between runs: each run sees its own parameters and
// the current file and schema, and an idle statement holds no transaction open.
#include "StoreFixture.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <thread>

namespace {

class StatementCacheTest : public StoreTest {};

// One text for all reads of timeline: the runs differ just in the parameter and so meet the same
// cached statement. ORDER BY makes the expected lists independent of how SQLite walks the table.
const char* const TimelineFrom = "SELECT * FROM `timeline` WHERE `id` >= ? ORDER BY `id`";

// An ASSERT that fails here ends this helper, not the test that called it, and it requires the
// void return type. The rows get the ids 1, 2, 3 and so on in a new file, which the tests rely on.
void AddTimeline(TMyConnection& aDb, const std::vector<std::string>& aActions) {
    for (const std::string& action : aActions)
        ASSERT_GT(aDb.ExecuteInsert(InsertTimeline, {action, 1, "2026-12-14 10:00:00"}), 0);
}

std::vector<std::string> Actions(TMyConnection& aDb, int aFromID) {
    std::vector<std::string> actions;
    // A query already stands on its first row, so Eof is asked before the first Next, and an empty
    // result skips the body. The rows object ends with the loop, which leaves the statement idle
    // for the next run.
    for (auto rows = aDb.Query(TimelineFrom, {aFromID}); !rows->Eof(); rows->Next())
        actions.push_back(rows->FieldByName("action").AsString());
    return actions;
}

}  // namespace

TEST_F(StatementCacheTest, TheSameSQLInsideItsOwnLoopRunsOnItsOwnStatement) {
    TMyConnection& db = OpenNew();
    AddTimeline(db, {"a", "b", "c"});
    std::vector<int> outerIDs;
    std::vector<std::vector<std::string>> inner;
    {
        auto rows = db.Query(TimelineFrom, {1});
        for (; !rows->Eof(); rows->Next()) {
            const int id = rows->FieldByName("id").AsInteger();
            outerIDs.push_back(id);
            // The outer reader is in the middle of the same SQL at this point. If both used one
            // statement, the inner run would rebind and reset it, and the outer loop would lose
            // its place. For id 2 the two calls give {b, c} and {c}; for id 3 they give {c} and an
            // empty list.
            inner.push_back(Actions(db, id));
            inner.push_back(Actions(db, id + 1));
        }
        // Past the end it stays at the end; it does not start over.
        EXPECT_ANY_THROW(rows->Next());
        EXPECT_TRUE(rows->Eof());
    }
    EXPECT_EQ(outerIDs, (std::vector<int>{1, 2, 3}));
    const std::vector<std::vector<std::string>> expected = {{"a", "b", "c"}, {"b", "c"}, {"b", "c"}, {"c"},
                                                            {"c"},           {}};
    EXPECT_EQ(inner, expected);
    // Once the nested runs are over, a plain run must still work with whichever statement was
    // kept.
    EXPECT_EQ(Actions(db, 2), (std::vector<std::string>{"b", "c"}));
}

TEST_F(StatementCacheTest, ARunSeesOnlyItsOwnParameters) {
    TMyConnection& db = OpenNew();
    const char* const sql = "SELECT ?1 IS NULL, ?2 IS NULL";
    {
        auto rows = db.Query(sql, {5, "x"});
        EXPECT_FALSE(rows->Field(0).AsBoolean());
        EXPECT_FALSE(rows->Field(1).AsBoolean());
    }
    // SQLite keeps bindings when a statement is reset, and a parameter that is not bound reads as
    // NULL. With one value for two parameters, the "x" of the last run would show up again unless
    // the bindings are cleared between runs.
    auto rows = db.Query(sql, {7});
    EXPECT_FALSE(rows->Field(0).AsBoolean());
    EXPECT_TRUE(rows->Field(1).AsBoolean());  // not the "x" of the run before

    // The same for statements that write.
    ASSERT_TRUE(db.Execute("CREATE TABLE `pairs` (`a` TEXT, `b` TEXT)"));
    ASSERT_TRUE(db.Execute("INSERT INTO `pairs` (`a`, `b`) VALUES (?, ?)", {"1", "2"}));
    // A leftover binding would do lasting harm here: the row would be stored as ("3", "2") and not
    // as ("3", NULL).
    ASSERT_TRUE(db.Execute("INSERT INTO `pairs` (`a`, `b`) VALUES (?, ?)", {"3"}));
    rows.reset();
    auto pairs = db.Query("SELECT `a`, `b` FROM `pairs` ORDER BY rowid");
    EXPECT_EQ(pairs->Field(1).AsString(), "2");
    pairs->Next();
    EXPECT_EQ(pairs->Field(0).AsString(), "3");
    EXPECT_TRUE(pairs->Field(1).IsNull());
}

TEST_F(StatementCacheTest, ARepeatedStatementIsPreparedOnceAndTheCacheStaysSmall) {
    TMyConnection& db = OpenNew();
    AddTimeline(db, {"a", "b"});
    Actions(db, 1);
    // Taken after one insert and one read, so both texts used in the loop have been prepared once
    // already and the number must not move again.
    const long long prepared = db.PreparedStatements();
    for (size_t i = 0; i < 20; ++i) {
        // The read comes before the insert, so round i sees the two first rows plus i more. This
        // also shows that a reused statement reads current data and not an earlier result.
        EXPECT_EQ(Actions(db, 1).size(), 2u + i);
        AddTimeline(db, {"more"});
    }
    EXPECT_EQ(db.PreparedStatements(), prepared);

    // Twice as many different texts as the cache holds, so each of them is prepared but half must
    // be dropped again.
    for (size_t i = 0; i < 2 * TMyConnection::StatementCacheSize; ++i)
        EXPECT_EQ(db.Query("SELECT " + std::to_string(i))->Field(0).AsInt64(), static_cast<long long>(i));
    EXPECT_EQ(db.CachedStatements(), TMyConnection::StatementCacheSize);
    // The oldest went first; the most recent ones are still there.
    const long long afterFill = db.PreparedStatements();
    // The text of the last round is still cached and needs no new preparation. The timeline query
    // was pushed out by the fill, so running it again costs exactly one.
    db.Query("SELECT " + std::to_string(2 * TMyConnection::StatementCacheSize - 1));
    EXPECT_EQ(db.PreparedStatements(), afterFill);
    Actions(db, 1);
    EXPECT_EQ(db.PreparedStatements(), afterFill + 1);
}

TEST_F(StatementCacheTest, SwitchingTheFileDropsTheStatementsOfTheOldOne) {
    // A connection of its own: the connections of restaurant scopes keep their file.
    TMyConnection db;
    db.SetDatabaseHash(NewHash());
    // A copy is needed, because Hash changes with the next SetDatabaseHash and the test returns to
    // this file later.
    const std::string first = db.Hash;
    AddTimeline(db, {"first"});
    EXPECT_EQ(Actions(db, 1), std::vector<std::string>{"first"});
    EXPECT_GT(db.CachedStatements(), 0u);

    db.SetDatabaseHash(NewHash());
    const std::string second = db.Hash;
    AddTimeline(db, {"second", "second again"});
    EXPECT_EQ(Actions(db, 1), (std::vector<std::string>{"second", "second again"}));

    db.SetDatabaseHash(first);
    // The SQL is the same for both files, so a statement kept from the second file would answer
    // with its rows here. The contents differ so that such a mix-up is visible.
    EXPECT_EQ(Actions(db, 1), std::vector<std::string>{"first"});
    db.SetDatabaseHash(second);
    EXPECT_EQ(Actions(db, 2), std::vector<std::string>{"second again"});

    // Without an open file the two calls report differently: Query throws, while Execute returns
    // false. The insert must also leave no trace, which the last read of this test confirms.
    db.Disconnect();
    EXPECT_EQ(db.CachedStatements(), 0u);
    EXPECT_THROW(db.Query(TimelineFrom, {1}), EDatabaseError);
    EXPECT_FALSE(db.Execute(InsertTimeline, {"lost", 1, "x"}));
    // Selecting the file again (another hash first: the current one is kept as it is).
    db.SetDatabaseHash(first);
    db.SetDatabaseHash(second);
    EXPECT_EQ(Actions(db, 1), (std::vector<std::string>{"second", "second again"}));
}

TEST_F(StatementCacheTest, AnIdleStatementHoldsNoReadOpen) {
    TMyConnection& db = OpenNew();
    AddTimeline(db, {"a", "b", "c"});
    {
        // Only the first of three rows read: the statement stops in the middle of its read.
        auto rows = db.Query(TimelineFrom, {1});
        // The reader goes out of scope while two rows are still unread, so finishing the read
        // cannot be what ends its transaction; letting go of the reader has to.
        ASSERT_FALSE(rows->Eof());
    }
    ASSERT_GT(db.CachedStatements(), 0u);

    SQLite::Database other(db.DatabaseFile(), SQLite::OPEN_READWRITE);
    // With no waiting time a lock held by the first connection fails at once and is not hidden by
    // a retry.
    other.setBusyTimeout(0);
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES ('from other', 2, 'x')");
    other.exec("COMMIT");
    // A full checkpoint needs every reader gone: busy is 0 and every frame is copied back.
    SQLite::Statement checkpoint(other, "PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.executeStep());
    // The three columns are the busy flag, the frames in the log and the frames copied back. In
    // WAL mode a reader does not stop a writer, so the insert alone would not reveal a forgotten
    // read; the checkpoint does.
    EXPECT_EQ(checkpoint.getColumn(0).getInt(), 0);
    EXPECT_EQ(checkpoint.getColumn(1).getInt(), checkpoint.getColumn(2).getInt());

    // The next run reads the file as it is now.
    EXPECT_EQ(Actions(db, 1), (std::vector<std::string>{"a", "b", "c", "from other"}));
}

TEST_F(StatementCacheTest, ColumnsAddedBetweenTwoRunsAreSeen) {
    struct TCase {
        const char* Name;
        bool FromOtherConnection;
    };
    for (const TCase& c : {TCase{"this connection", false}, TCase{"another connection", true}}) {
        SCOPED_TRACE(c.Name);
        // Each round gets a new file, since both create the table `extra` and would collide in a
        // shared one.
        TMyConnection& db = OpenNew();
        ASSERT_TRUE(db.Execute("CREATE TABLE `extra` (`id` INTEGER PRIMARY KEY, `a` TEXT)"));
        ASSERT_TRUE(db.Execute("INSERT INTO `extra` (`a`) VALUES (?)", {"one"}));
        const char* const sql = "SELECT * FROM `extra` WHERE `id` = ?";
        // A reader's column list, resolved once per statement, and another one on the same statement.
        static const TColumnList readerColumns{"b", "a"};
        static const TColumnList otherColumns{"id"};
        {
            auto rows = db.Query(sql, {1});
            EXPECT_EQ(rows->FieldCount(), 2);
            EXPECT_FALSE(rows->HasField("b"));
            const std::vector<int>& columns = rows->Columns(readerColumns);
            // The answer follows the order of the list, not of the table: b is absent and gives
            // -1, a is column 1 after id.
            EXPECT_EQ(columns, (std::vector<int>{-1, 1}));
            EXPECT_EQ(rows->Columns(otherColumns), std::vector<int>{0});
            // The same address means the positions were kept and not worked out again, and that
            // resolving otherColumns in between did not move them.
            EXPECT_EQ(&rows->Columns(readerColumns), &columns);
            EXPECT_EQ(rows->FieldOf(readerColumns, columns, 1).AsString(), "one");
            try {
                // An absent column is no error while the list is resolved, just when it is read.
                // The message takes the name from the list, since -1 says nothing about which
                // column was meant.
                rows->FieldOf(readerColumns, columns, 0);
                ADD_FAILURE() << "a missing column was read";
            } catch (const EDatabaseError& e) {
                EXPECT_STREQ(e.what(), "Field 'b' not found");
            }
        }
        if (c.FromOtherConnection) {
            SQLite::Database other(db.DatabaseFile(), SQLite::OPEN_READWRITE);
            // The first connection is not told of this change. SQLite notices it when the cached
            // statement next runs and prepares it anew, so a column count or name list remembered
            // from the earlier run would be out of date.
            other.exec("ALTER TABLE `extra` ADD COLUMN `b` TEXT DEFAULT 'new'");
        } else {
            ASSERT_TRUE(db.Execute("ALTER TABLE `extra` ADD COLUMN `b` TEXT DEFAULT 'new'"));
        }
        auto rows = db.Query(sql, {1});
        ASSERT_FALSE(rows->Eof());
        EXPECT_EQ(rows->FieldCount(), 3);
        EXPECT_EQ(rows->FieldIndex("b"), 2);
        EXPECT_THROW(rows->FieldIndex("c"), EDatabaseError);
        EXPECT_EQ(rows->FieldByName("a").AsString(), "one");
        EXPECT_EQ(rows->FieldByName("b").AsString(), "new");
        EXPECT_EQ(rows->Field(2).AsString(), "new");
        const std::vector<int>& columns = rows->Columns(readerColumns);
        // The same list now resolves to other positions, with b at 2. Positions kept from before
        // the change would still say -1 and report the column as missing.
        EXPECT_EQ(columns, (std::vector<int>{2, 1}));
        EXPECT_EQ(rows->FieldOf(readerColumns, columns, 0).AsString(), "new");
    }
}

TEST_F(StatementCacheTest, AFailedRunLeavesTheStatementUsable) {
    TMyConnection& db = OpenNew();
    ASSERT_TRUE(db.Execute("CREATE TABLE `unique_names` (`name` TEXT UNIQUE NOT NULL)"));
    const char* const insert = "INSERT INTO `unique_names` (`name`) VALUES (?)";
    EXPECT_TRUE(db.Execute(insert, {"a"}));
    // The duplicate stops the statement in the middle of its run. It has to be reset afterwards,
    // or the failure would carry over to the next insert with the same text. The nullptr below is
    // bound as NULL and breaks NOT NULL in the same way.
    EXPECT_FALSE(db.Execute(insert, {"a"}));
    EXPECT_FALSE(db.Execute(insert, {nullptr}));
    EXPECT_TRUE(db.Execute(insert, {"b"}));
    // A statement that answers rows is no statement for Execute, and stays usable for Query.
    EXPECT_FALSE(db.Execute("SELECT `name` FROM `unique_names` ORDER BY `name`"));
    auto rows = db.Query("SELECT `name` FROM `unique_names` ORDER BY `name`");
    EXPECT_EQ(rows->Field(0).AsString(), "a");
    rows->Next();
    EXPECT_EQ(rows->Field(0).AsString(), "b");
}

TEST_F(StatementCacheTest, ThreadsSharingTheConnectionReadTheirOwnRows) {
    TMyConnection& db = OpenNew();
    AddTimeline(db, {"a", "b", "c", "d"});
    std::atomic<int> wrong{0};
    auto reader = [&](int aFrom, size_t aCount) {
        // The scope selects the restaurant for the thread that creates it, so each reader needs
        // its own before calling GetConnection.
        TRestaurantScope scope(db.Hash);
        for (int i = 0; i < 200; ++i) {
            TMyConnection* connection = GetConnection();
            // The threads just count mismatches, in an atomic because they do so at the same time;
            // the check itself waits until they have joined.
            if (!connection || Actions(*connection, aFrom).size() != aCount) ++wrong;
        }
    };
    // Each thread expects a different number of rows: of the ids 1 to 4, starting at 1 gives four,
    // at 3 two and at 4 one. A parameter or row taken from another thread's run would thus change
    // a count.
    std::thread t1(reader, 1, 4), t2(reader, 3, 2), t3(reader, 4, 1);
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(wrong.load(), 0);
}
