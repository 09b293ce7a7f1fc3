// Copies of the restaurant databases: consistent while terminals write, verified, pruned by days.
#include "StoreFixture.h"

#include "base/DateTime.h"
#include "base/ServerLog.h"
#include "store/Backups.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Takes copies of real SQLite files with BackupDatabase and BackupDaily, then judges them by
// listing the backups folder, opening the copy or reading error.log. The tests steer a replaceable
// clock, because a copy's name carries its day and time, and both pruning and the daily run go by
// that day. A test therefore sets the clock before each copy whose date matters. Databases come
// either from the server's own connection, when writers must be active, or from a separate SQLite
// connection that is closed before the copy starts.
class BackupsTest : public StoreTest {
  protected:
    // The clock override is dropped here, since a fixed time left in place would reach whatever
    // test runs next in the same process.
    void TearDown() override {
        SetClockForTesting({});
        StoreTest::TearDown();
    }

    void SetClock(int aYear, int aMonth, int aDay, int aHour = 12, int aMinute = 0) {
        // The time is captured by value and stands still until the next call. File names resolve
        // to seconds, so two copies of one database need the clock moved between them to get
        // different names.
        const TDateTime t = EncodeDateTime({aYear, aMonth, aDay, aHour, aMinute, 0, 0});
        SetClockForTesting([t] { return t; });
    }

    // A restaurant database written by another connection than the server's, with some rows.
    void MakeDatabase(const std::string& aHash, int aRows = 200) {
        // SQLite creates a missing database file but not a missing folder.
        fs::create_directories(DataFolder());
        SQLite::Database db(DatabasePath(aHash), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT)");
        // One transaction spares a disk sync for each row. It rolls back when destroyed
        // uncommitted, so without the commit below the table would stay empty.
        SQLite::Transaction tx(db);
        SQLite::Statement insert(db, "INSERT INTO t (text) VALUES (?)");
        for (int i = 0; i < aRows; ++i) {
            insert.bind(1, "row " + std::to_string(i) + std::string(100, 'x'));
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.reset();
        }
        tx.commit();
    }

    std::set<std::string> BackupDatesOf(const std::string& aHash) {
        // The set folds several copies of one day into one entry, so it shows days. The number of
        // files has to be checked through BackupFilesOf.
        std::set<std::string> dates;
        for (const std::string& name : BackupFilesOf(aHash)) {
            std::string hash, date;
            EXPECT_TRUE(ParseBackupFileName(name, hash, date)) << name;
            dates.insert(date);
        }
        return dates;
    }

    // Files in the backup folder that are not finished copies.
    std::vector<std::string> StrayFiles() {
        std::vector<std::string> stray;
        // With an error code instead of exceptions, a backups folder that does not exist yet gives
        // an empty list.
        std::error_code ec;
        for (fs::directory_iterator it(DataFolder() + "/backups", ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string hash, date;
            // An unfinished copy, named like ".h_2026-01-01_00-00-00.db.partial", does not parse
            // as a backup name and is reported here.
            if (!ParseBackupFileName(it->path().filename().string(), hash, date))
                stray.push_back(it->path().filename().string());
        }
        return stray;
    }
};

// All rows of a query as text, one line per row.
std::vector<std::string> Rows(SQLite::Database& aDb, const std::string& aSQL, long long aMaxId) {
    std::vector<std::string> rows;
    SQLite::Statement q(aDb, aSQL);
    // aSQL needs one placeholder, which takes the highest id. The cast selects the 64-bit
    // overload, as long long and int64_t may be different types.
    q.bind(1, static_cast<int64_t>(aMaxId));
    while (q.executeStep()) {
        std::string row;
        // The separator keeps column borders visible: the values 1 and 23 give "1|23|", while 12
        // and 3 give "12|3|".
        for (int i = 0; i < q.getColumnCount(); ++i)
            row += q.getColumn(i).getString() + "|";
        rows.push_back(row);
    }
    return rows;
}

// Called before and after a copy, this gives the lower and upper bound for the orders in it,
// because the test only adds orders.
long long OrderCount(TMyConnection& aDb) {
    return aDb.Query("SELECT COUNT(*) FROM orders")->Field(0).AsInt64();
}

// The id limit leaves out orders added to the source after the copy, and the fixed order lets the
// row lists be compared one by one.
const char* const OrdersUpTo = "SELECT * FROM orders WHERE id <= ? ORDER BY id";
const char* const ItemsUpTo = "SELECT * FROM orders_items WHERE id_order <= ? ORDER BY id";

} // namespace

TEST_F(BackupsTest, CopyTakenWhileTerminalsWriteIsOneConsistentSnapshot) {
    TMyConnection& db = OpenNew("live");
    const std::string hash = db.Hash;
    // Enough data that a copy takes a while.
    ASSERT_TRUE(db.InTransaction([&] {
        for (int i = 0; i < 5000; ++i)
            db.Execute("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)",
                       {"filler " + std::string(200, 'f'), i, "2026-01-01 10:00:00"});
        // The terminals only update this row, so it must exist before they start. It counts up
        // from 0 in step with the orders.
        return db.Execute("INSERT INTO `setting` (`name`, `value`) VALUES ('orders', '0')");
    }));

    // Two terminals pay orders: each order, its three items and the order counter in one transaction.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    auto terminal = [&](int aTerminal) {
        // The flag is read only between transactions, so stopping never cuts an order in half.
        for (int k = 0; !stop; ++k) {
            bool ok = db.InTransaction([&] {
                long long order = db.ExecuteInsert(
                    "INSERT INTO `orders` (`number`, `note`, `desk_name`) VALUES (?, ?, ?)",
                    {k, "terminal " + std::to_string(aTerminal), "Stůl " + std::to_string(k)});
                // An id of 0 means the insert failed. Answering false keeps the order out of the
                // written count.
                if (order == 0) return false;
                for (int item = 1; item <= 3; ++item)
                    if (!db.Execute("INSERT INTO `orders_items` (`id_order`, `name`, `price`, `count`) "
                                    "VALUES (?, ?, ?, ?)",
                                    {order, "Pivo " + std::to_string(item), item * 10, item}))
                        return false;
                // Raising the counter in the order's own transaction ties the two together: a
                // snapshot that split a transaction would show a counter differing from the number
                // of orders.
                return db.Execute("UPDATE `setting` SET `value` = `value` + 1 WHERE `name` = 'orders'");
            });
            if (ok) ++written;
        }
    };
    std::thread t1(terminal, 1), t2(terminal, 2);
    // The terminals stop however the test ends, so a failed check is reported as itself.
    struct TStopTerminals {
        // This object is declared after the threads and so is destroyed before them. A failed
        // ASSERT returns from the test early, and destroying a thread that is still joinable would
        // end the whole process.
        std::atomic<bool>& Stop;
        std::thread &First, &Second;
        // Runs twice on a normal pass, once by hand and once from the destructor. After a join
        // joinable() is false, so the second run does nothing.
        void End() {
            Stop = true;
            if (First.joinable()) First.join();
            if (Second.joinable()) Second.join();
        }
        ~TStopTerminals() { End(); }
    } terminals{stop, t1, t2};
    // Waits until both the tables and the writers are busy, so that the first copy does not run
    // against an idle database.
    while (written < 20)
        std::this_thread::yield();

    int copies = 0;
    for (int round = 0; round < 4; ++round) {
        const long long before = OrderCount(db);
        const std::string copy = BackupDatabase(hash);
        const long long after = OrderCount(db);
        ASSERT_FALSE(copy.empty());
        ++copies;

        SQLite::Database backup(copy, SQLite::OPEN_READONLY);
        EXPECT_EQ(backup.execAndGet("PRAGMA integrity_check").getString(), "ok");
        // A database in WAL mode records that in its header. "delete" shows that the copy was
        // switched over and stands as a single file without a -wal companion.
        EXPECT_EQ(backup.execAndGet("PRAGMA journal_mode").getString(), "delete");
        const long long count = backup.execAndGet("SELECT COUNT(*) FROM orders").getInt64();
        const long long maxId = backup.execAndGet("SELECT IFNULL(MAX(id), 0) FROM orders").getInt64();
        // The copy holds the orders of one moment between the two counts ...
        EXPECT_GE(count, before);
        EXPECT_LE(count, after);
        // ... every transaction whole ...
        EXPECT_EQ(backup.execAndGet("SELECT value FROM setting WHERE name = 'orders'").getInt64(), count);
        EXPECT_EQ(backup.execAndGet("SELECT COUNT(*) FROM orders_items").getInt64(), 3 * count);
        EXPECT_EQ(backup.execAndGet("SELECT COUNT(*) FROM timeline").getInt64(), 5000);
        // ... and equal to the source's rows at that moment (orders are only added here).
        SQLite::Database source(DatabasePath(hash), SQLite::OPEN_READONLY);
        // The source keeps growing while it is read, so both sides are cut at the copy's highest
        // order id.
        EXPECT_EQ(Rows(backup, OrdersUpTo, maxId), Rows(source, OrdersUpTo, maxId));
        EXPECT_EQ(Rows(backup, ItemsUpTo, maxId), Rows(source, ItemsUpTo, maxId));
        // Two empty lists would also compare equal; this ties the compared rows to the count taken
        // above.
        EXPECT_EQ(Rows(backup, OrdersUpTo, maxId).size(), static_cast<size_t>(count));
    }
    terminals.End();
    EXPECT_EQ(copies, 4);
    // More than the 20 orders awaited at the start shows that the terminals went on writing after
    // that point.
    EXPECT_GT(written, 20);
    EXPECT_TRUE(StrayFiles().empty());
    for (const std::string& name : BackupFilesOf(hash)) {
        EXPECT_FALSE(fs::exists(DataFolder() + "/backups/" + name + "-wal")) << name;
        EXPECT_FALSE(fs::exists(DataFolder() + "/backups/" + name + "-journal")) << name;
    }
}

TEST_F(BackupsTest, FileNamesCarryHashAndLocalTime) {
    // Month, day and time are padded to two digits, and the 999 milliseconds are cut off, not
    // rounded up to second 02.
    EXPECT_EQ(BackupFileName("quelmar-demo", EncodeDateTime({2026, 3, 7, 9, 5, 1, 999})),
              "quelmar-demo_2026-03-07_09-05-01.db");

    // A hash may contain underscores itself, so the date and time are what ends the name:
    // "a_b_2026-12-31_23-59-59.db" splits into "a_b" and "2026-12-31".
    struct Case {
        const char* Name;
        bool Ok;
        const char* Hash;
        const char* Date;
    } cases[] = {
        {"quelmar-demo_2026-03-07_09-05-01.db", true, "quelmar-demo", "2026-03-07"},
        {"a_b_2026-12-31_23-59-59.db", true, "a_b", "2026-12-31"},
        {"x_2026-01-01_00-00-00.db", true, "x", "2026-01-01"},
        {"_2026-01-01_00-00-00.db", false, "", ""}, // no hash
        {"quelmar-demo.db", false, "", ""},         // the database itself
        {"h_2026-01-01_00-00-00.db-journal", false, "", ""},
        {".h_2026-01-01_00-00-00.db.partial", false, "", ""}, // a copy being written
        {"h_2026-1-01_00-00-00.db", false, "", ""},
        {"h_2026-01-01 00-00-00.db", false, "", ""},
        {"h_2026-01-01_00:00:00.db", false, "", ""},
        {"h_2026-0a-01_00-00-00.db", false, "", ""},
        {"bad hash_2026-01-01_00-00-00.db", false, "", ""},
        {"h_2026-01-01_00-00-00.sqlite", false, "", ""},
    };
    for (const Case& c : cases) {
        // The preset text reveals whether a rejected name still wrote to the output hash.
        std::string hash = "unchanged", date = "unchanged";
        EXPECT_EQ(ParseBackupFileName(c.Name, hash, date), c.Ok) << c.Name;
        if (c.Ok) {
            EXPECT_EQ(hash, c.Hash) << c.Name;
            EXPECT_EQ(date, c.Date) << c.Name;
        } else {
            EXPECT_EQ(hash, "unchanged") << c.Name;
        }
    }
}

TEST_F(BackupsTest, PruningKeepsTheConfiguredNumberOfDays) {
    struct Stamp {
        int Year, Month, Day, Hour;
    };
    // Kept lists the days that survive and Files the copies on them. With "2" and copies on
    // January 1 (two), 2 (two) and 3 (one), the days 2 and 3 stay, which makes 2 + 1 = 3 files.
    // "0" and "-4" still leave the newest day, while "abc" removes nothing here.
    struct Case {
        const char* Setting; // nullptr: absent
        std::vector<Stamp> Copies;
        std::set<std::string> Kept;
        size_t Files;
    } cases[] = {
        // Default 30 days: nothing of five days goes.
        {nullptr,
         {{2026, 1, 1, 9}, {2026, 1, 2, 9}, {2026, 1, 3, 9}, {2026, 1, 4, 9}, {2026, 1, 5, 9}},
         {"2026-01-01", "2026-01-02", "2026-01-03", "2026-01-04", "2026-01-05"},
         5},
        {"3",
         {{2026, 1, 1, 9}, {2026, 1, 2, 9}, {2026, 1, 3, 9}, {2026, 1, 4, 9}, {2026, 1, 5, 9}},
         {"2026-01-03", "2026-01-04", "2026-01-05"},
         3},
        // Several copies of one day (shift closings) count as one day, and stay together.
        {"2",
         {{2026, 1, 1, 9}, {2026, 1, 1, 18}, {2026, 1, 2, 9}, {2026, 1, 2, 22}, {2026, 1, 3, 9}},
         {"2026-01-02", "2026-01-03"},
         3},
        {"3",
         {{2026, 1, 1, 9}, {2026, 1, 1, 18}, {2026, 1, 2, 9}, {2026, 1, 3, 9}},
         {"2026-01-01", "2026-01-02", "2026-01-03"},
         4},
        // Days are the days on which copies were taken: a server switched off for months keeps them.
        {"2", {{2026, 1, 1, 9}, {2026, 3, 1, 9}, {2026, 6, 1, 9}}, {"2026-03-01", "2026-06-01"}, 2},
        // The newest copy is never pruned.
        {"0", {{2026, 1, 1, 9}, {2026, 1, 2, 9}}, {"2026-01-02"}, 1},
        {"-4", {{2026, 1, 1, 9}, {2026, 1, 2, 9}}, {"2026-01-02"}, 1},
        {"abc", {{2026, 1, 1, 9}, {2026, 1, 2, 9}}, {"2026-01-01", "2026-01-02"}, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        // A new hash for each case keeps the copies of earlier cases out of the counts.
        const std::string hash = "prune" + std::to_string(n++);
        // This name starts with the first hash, so pruning that matched files by prefix alone
        // would wrongly take "prune0_other" for "prune0".
        const std::string other = hash + "_other";
        MakeDatabase(hash);
        MakeDatabase(other);
        fs::create_directories(DataFolder() + "/backups");
        std::ofstream(DataFolder() + "/backups/notes.txt") << "kept";
        if (c.Setting)
            SetLocalSeting("BackupDays", std::string(c.Setting));
        else
            SetLocalSeting("BackupDays", std::string(""));
        // Another restaurant's old copy is not this restaurant's day.
        SetClock(2025, 12, 1);
        ASSERT_FALSE(BackupDatabase(other).empty());
        for (const Stamp& s : c.Copies) {
            // Copies are taken in date order and pruning happens inside BackupDatabase, so the
            // checks below see the state after the last one.
            SetClock(s.Year, s.Month, s.Day, s.Hour);
            ASSERT_FALSE(BackupDatabase(hash).empty());
        }
        EXPECT_EQ(BackupDatesOf(hash), c.Kept);
        EXPECT_EQ(BackupFilesOf(hash).size(), c.Files);
        EXPECT_EQ(BackupDatesOf(other), std::set<std::string>{"2025-12-01"});
        EXPECT_TRUE(fs::exists(DataFolder() + "/backups/notes.txt"));
    }
}

TEST_F(BackupsTest, ACopyThatFailsPrunesNothing) {
    enum class TFault { Missing, NotADatabase, DamagedPage };
    struct Case {
        TFault Fault;
        const char* Reason;
    } cases[] = {
        {TFault::Missing, "neexistuje"},
        {TFault::NotADatabase, "file is not a database"},
        {TFault::DamagedPage, "integrity_check"},
    };
    // With one day kept, a failed copy that still counted as a new day would push out the only
    // good one.
    SetLocalSeting("BackupDays", 1);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        const std::string hash = "fault" + std::to_string(n++);
        MakeDatabase(hash, 2000);
        SetClock(2026, 2, 1);
        const std::string good = BackupDatabase(hash);
        ASSERT_FALSE(good.empty());

        const std::string file = DatabasePath(hash);
        switch (c.Fault) {
        case TFault::Missing:
            fs::remove(file);
            break;
        case TFault::NotADatabase:
            // The temporary stream closes at the end of the statement, so the overwritten file is
            // complete before the copy starts.
            std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'z');
            break;
        case TFault::DamagedPage: {
            // The table's root page (page 2) gets a page type that no b-tree page has; the raw
            // copy succeeds, the check of the copy does not.
            SQLite::Database db(file, SQLite::OPEN_READONLY);
            const int pageSize = db.execAndGet("PRAGMA page_size").getInt();
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            // Page 1 fills the bytes from 0 to pageSize - 1, so this offset is the first byte of
            // page 2, where a b-tree page keeps its type. Opening for both reading and writing
            // leaves the rest of the file intact.
            f.seekp(pageSize);
            f.put('\x07');
            break;
        }
        }
        // On the next day a copy would get a new name and a new day, so a wrongly kept or pruned
        // file shows in the list below.
        SetClock(2026, 2, 2);
        EXPECT_EQ(BackupDatabase(hash), "");
        EXPECT_EQ(BackupFilesOf(hash), std::vector<std::string>{fs::path(good).filename().string()});
        EXPECT_TRUE(StrayFiles().empty());
        const std::string errors = ReadFileText("error.log");
        EXPECT_NE(errors.find("Záloha databáze " + hash + " se nezdařila: "), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.Reason), std::string::npos) << errors;
    }
}

TEST_F(BackupsTest, DailyRunCopiesEachDatabaseOnceADay) {
    MakeDatabase("daily-a");
    MakeDatabase("daily-b");
    // Neither this file nor the .txt one may be copied: the space makes the name no valid hash.
    // "broken.db" has a valid name, so it is tried and fails.
    std::ofstream(DataFolder() + "/bad name.db") << "x";
    std::ofstream(DataFolder() + "/daily-c.txt") << "x";
    std::ofstream(DataFolder() + "/broken.db", std::ios::binary) << std::string(4096, 'z');
    // The log only grows during the test, so the numbers expected below are totals, not failures
    // per run.
    auto failures = [] {
        const std::string errors = ReadFileText("error.log");
        int count = 0;
        for (size_t at = errors.find("broken se nezdařila"); at != std::string::npos;
             at = errors.find("broken se nezdařila", at + 1))
            ++count;
        return count;
    };

    SetClock(2026, 4, 1, 10, 0);
    // The result counts finished copies only: daily-a and daily-b, while the failed attempt on
    // broken shows just in the log.
    EXPECT_EQ(BackupDaily(), 2);
    EXPECT_EQ(failures(), 1);
    SetClock(2026, 4, 1, 10, 30);
    EXPECT_EQ(BackupDaily(), 0);
    EXPECT_EQ(failures(), 1); // a failing database is not tried at every tick
    SetClock(2026, 4, 1, 11, 5);
    EXPECT_EQ(BackupDaily(), 0);
    // 65 minutes after the first attempt the failing database is tried again, whereas 30 minutes
    // were too few.
    EXPECT_EQ(failures(), 2);
    // A copy made at a shift closing counts for its day.
    SetClock(2026, 4, 2, 0, 1);
    ASSERT_FALSE(BackupDatabase("daily-a").empty());
    // Only daily-b is copied, as daily-a already has a copy dated April 2.
    EXPECT_EQ(BackupDaily(), 1);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(BackupDatesOf("daily-a"), (std::set<std::string>{"2026-04-01", "2026-04-02"}));
    EXPECT_EQ(BackupDatesOf("daily-b"), (std::set<std::string>{"2026-04-01", "2026-04-02"}));
    EXPECT_EQ(BackupFilesOf("daily-a").size(), 2u);
    EXPECT_TRUE(BackupFilesOf("broken").empty());
    EXPECT_TRUE(BackupFilesOf("bad name").empty());
    EXPECT_TRUE(StrayFiles().empty());
}
