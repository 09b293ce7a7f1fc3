/*
 * Exercises the database connection on real SQLite files: which names may select a file, how
 * statements report success and failure, and how threads and other programs share the file. Writes
 * do not throw; they answer false or 0 and leave a line in the host log, so many tests check the
 * answer and the log together. Reads through Query() throw instead. The tests that count log lines
 * or compare the whole log depend on which statements ran before, so the log is removed first
 * where earlier lines would disturb the result.
 */
#include "StoreFixture.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/ServerLog.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <set>
#include <thread>

namespace {

class ConnectionTest : public StoreTest {};

// Collects the path of every file and folder below aFolder, so that two snapshots can be compared.
// Errors go to the error code instead of an exception: a missing folder gives an empty set, and an
// error on the way ends the walk with what was found so far.
std::set<std::string> FilesUnder(const std::string& aFolder) {
    std::set<std::string> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(aFolder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        files.insert(it->path().string());
    return files;
}

// The table name is joined into the SQL because a placeholder cannot stand for a table, so pass
// only fixed names. Query() throws if the count cannot be read.
long long CountRows(TMyConnection& aDb, const std::string& aTable) {
    auto rows = aDb.Query("SELECT COUNT(*) FROM " + aTable);
    return rows->Field(0).AsInt64();
}

}  // namespace

// A refused hash must leave the connection as it was: same hash, same file, still connected, with
// one log line and nothing new on disk.
TEST_F(ConnectionTest, OnlyPlainFileNamesSelectADatabase) {
    TMyConnection& db = OpenNew();
    const std::string selected = db.Hash;
    const std::string file = db.DatabaseFile();
    // Made before the snapshot, so the absolute path among the refused names points into a folder
    // that exists and a file could really appear there.
    std::filesystem::create_directories(Root.File("outside"));
    const std::set<std::string> before = FilesUnder(Root.Path());

    // The text with a zero byte needs its explicit length 3, or it would end after "a" and become
    // a valid name. The 129 letters are one more than the longest accepted name, checked at the
    // end with 128.
    const std::string refused[] = {"../evil",
                                   "../../tmp/x",
                                   "a/b",
                                   "..",
                                   ".",
                                   "name.db",
                                   "/etc/passwd",
                                   Root.File("outside/abs"),
                                   "C:\\Quelmar\\x",
                                   "ab cd",
                                   "řízek",
                                   std::string("a\0b", 3),
                                   "new\nline",
                                   std::string(129, 'a'),
                                   "x'; DROP TABLE orders; --"};
    for (const std::string& hash : refused) {
        // Each round starts with an empty log, so the single line counted below belongs to this
        // hash.
        std::filesystem::remove(HostLogFileName());
        db.SetDatabaseHash(hash);
        EXPECT_EQ(db.Hash, selected) << hash;
        EXPECT_EQ(db.DatabaseFile(), file) << hash;
        EXPECT_TRUE(db.Connected());
        EXPECT_EQ(CountLogLines("Odmítnut neplatný hash databáze ("), 1) << hash;
    }
    EXPECT_EQ(FilesUnder(Root.Path()), before);
    // The selected database still serves.
    EXPECT_TRUE(db.Execute(InsertTimeline, {"still here", 1, "2024-05-07 10:00:00"}));

    for (const std::string& hash : {std::string(128, 'a'), std::string("AZaz09-_")})
        EXPECT_TRUE(IsValidDatabaseHash(hash)) << hash;
}

TEST_F(ConnectionTest, EmptyAndCurrentHashChangeNothing) {
    GetFormServerLog().SetVisible(true);
    TMyConnection& db = OpenNew();
    const std::string selected = db.Hash;
    // Removed only after the database is open, since the log is compared as a whole and must hold
    // nothing but the two calls below.
    std::filesystem::remove(HostLogFileName());

    db.SetDatabaseHash("");
    db.SetDatabaseHash(selected);
    // The server log is shared by the whole process, so it is hidden and emptied again before the
    // checks, whatever their outcome.
    GetFormServerLog().SetVisible(false);
    GetFormServerLog().ClearPending();
    EXPECT_EQ(db.Hash, selected);
    EXPECT_TRUE(db.Connected());
    // Only the two detail-log lines: no reconnect, no schema pass.
    EXPECT_EQ(HostLogLines(), (std::vector<std::string>{"Called procedure SetDatabaseHash() with param ()",
                                                        "Called procedure SetDatabaseHash() with param (" + selected +
                                                            ")"}));
}

// A connection that never got a hash has no file. The three kinds of write report this through
// their answers and the log, while Query() has no result to give and throws.
TEST_F(ConnectionTest, StatementsWithoutDatabaseFailWithLogLines) {
    TMyConnection db;
    EXPECT_FALSE(db.Execute("DELETE FROM `orders`"));
    EXPECT_EQ(db.ExecuteDirect("DELETE FROM `orders`"), 0);
    EXPECT_EQ(db.ExecuteInsert(InsertTimeline, {"a", 1, "b"}), 0);
    EXPECT_THROW(db.Query("SELECT 1"), EDatabaseError);
    // Two lines, because Execute() and ExecuteDirect() ran the same text; the insert between the
    // checks has another text and is not counted here.
    EXPECT_EQ(CountLogLines("SQL: DELETE FROM `orders` ... ERROR! EDatabaseError - No database selected"), 2);
}

// ExecuteDirect() answers the number of changed rows: 1 for the insert, 1 for the update that
// finds user 3, 0 for the one looking for user 99. A failed statement answers 0 too, so only the
// log tells "nothing matched" from "did not run".
TEST_F(ConnectionTest, WritesLogTheirOutcome) {
    TMyConnection& db = OpenNew();
    EXPECT_EQ(db.ExecuteDirect(InsertTimeline, {"open desk", 3, "2024-05-07 10:00:00"}), 1);
    EXPECT_EQ(db.ExecuteDirect("UPDATE `timeline` SET `user_id` = ? WHERE `user_id` = ?", {4, 3}), 1);
    EXPECT_EQ(db.ExecuteDirect("UPDATE `timeline` SET `user_id` = ? WHERE `user_id` = ?", {4, 99}), 0);
    EXPECT_EQ(CountLogLines(std::string("SQL: ") + InsertTimeline + " ... DONE!"), 1);

    // A failing statement: logged with the exception's class and message, nothing thrown.
    EXPECT_FALSE(db.Execute("INSERT INTO `nosuchtable` (`a`) VALUES (?)", {1}));
    EXPECT_EQ(db.ExecuteDirect("INSERT INTO `timeline` (`action`) VALUES (?)", {"no user"}), 0);
    EXPECT_EQ(CountLogLines("SQL: INSERT INTO `nosuchtable` (`a`) VALUES (?) ... ERROR! SQLite::Exception - no such "
                            "table: nosuchtable"),
              1);
    EXPECT_EQ(CountLogLines("SQL: INSERT INTO `timeline` (`action`) VALUES (?) ... ERROR! SQLite::Exception - NOT "
                            "NULL constraint failed: timeline.user_id"),
              1);
    // Only the first insert left a row; the updates changed it and the failed statements added
    // nothing.
    EXPECT_EQ(CountRows(db, "timeline"), 1);
}

TEST_F(ConnectionTest, TextsAreStoredAsGivenAndReadBackAlike) {
    TMyConnection& db = OpenNew();
    struct Case {
        std::string Typed;
        // Double quotes become single ones, a character without a place in the code page becomes
        // one question mark, and so does each broken byte. Backslashes, single quotes, SQL text
        // and the zero byte pass unchanged, as the value is bound and never becomes part of the
        // statement.
        std::string Stored;  // after text(50) and the stored form
    } cases[] = {
        {"Pizza \"Quattro\"", "Pizza 'Quattro'"},
        {"C:\\menu\\new", "C:\\menu\\new"},
        {"it's", "it's"},
        {"x'); DROP TABLE `orders`; --", "x'); DROP TABLE `orders`; --"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"Řízek € — 中文 😀", "Řízek € — ?? ?"},
        {std::string(60, 'x'), std::string(50, 'x')},
        {"\xff\xfe broken", "?? broken"},
    };
    for (const Case& c : cases) {
        std::string value = UpdateStringToSQL(TextN(c.Typed, 50));
        long long id = db.ExecuteInsert("INSERT INTO `orders_items` (`name`) VALUES (?)", {value});
        // The conversion must give the same text when applied to its own result. If a quote were
        // doubled or escaped on the way, the text would grow with each of the three rounds.
        ASSERT_GT(id, 0);
        // Read back and saved again, as items travel to the terminals and back: nothing grows.
        for (int round = 0; round < 3; ++round) {
            auto rows = db.Query("SELECT `name` FROM `orders_items` WHERE `id` = ?", {id});
            std::string read = rows->FieldByName("name").AsString();
            // Closes the read before the same row is updated.
            rows.reset();
            EXPECT_EQ(read, c.Stored);
            db.ExecuteDirect("UPDATE `orders_items` SET `name` = ? WHERE `id` = ?",
                             {UpdateStringToSQL(TextN(read, 50)), id});
        }
    }
    // The text with DROP TABLE was stored as data, so `orders` still exists.
    EXPECT_TRUE(db.ExistsField("orders", "id"));
}

// SQLite keeps the last inserted id per connection, and here four threads share one. The insert
// and the reading of its id must therefore happen as one step, or a thread could be given the id
// of another thread's row.
TEST_F(ConnectionTest, InsertAnswersItsOwnRowUnderConcurrentInserts) {
    TMyConnection& db = OpenNew();
    constexpr int Threads = 4, PerThread = 40;
    // Sized before the threads start, and each thread appends only to its own list, so the lists
    // need no lock. They are read only after all threads are joined.
    std::vector<std::vector<std::pair<long long, std::string>>> made(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&db, &made, t] {
            for (int i = 0; i < PerThread; ++i) {
                std::string action = "t" + std::to_string(t) + "-" + std::to_string(i);
                made[t].emplace_back(db.ExecuteInsert(InsertTimeline, {action, t, "2024-05-07 10:00:00"}), action);
            }
        });
    }
    for (auto& t : threads) t.join();
    std::set<long long> ids;
    for (const auto& list : made) {
        for (const auto& [id, action] : list) {
            auto rows = db.Query("SELECT `action` FROM `timeline` WHERE `id` = ?", {id});
            ASSERT_FALSE(rows->Eof()) << id;
            EXPECT_EQ(rows->FieldByName("action").AsString(), action);
            ids.insert(id);
        }
    }
    // All 4 * 40 = 160 ids differ, so no two inserts were given the same one.
    EXPECT_EQ(ids.size(), static_cast<size_t>(Threads * PerThread));
}

// Work commits only if it answers true, no statement in it fails and nothing is thrown. A failed
// statement rolls back even if the work ignores it and answers true. A nested call joins the outer
// transaction, and its false undoes the outer work too, although the outer work answers true.
TEST_F(ConnectionTest, TransactionsAreAllOrNothing) {
    TMyConnection& db = OpenNew();
    auto insert = [&db](const std::string& aAction) {
        return db.Execute(InsertTimeline, {aAction, 1, "2024-05-07 10:00:00"});
    };
    struct Case {
        const char* Name;
        std::function<bool()> Work;
        bool Committed;
    } cases[] = {
        {"commit", [&] { return insert("a") && insert("b"); }, true},
        {"work answers false", [&] { insert("c"); return false; }, false},
        {"a statement fails", [&] { insert("d"); db.Execute("INSERT INTO `timeline` (`action`) VALUES ('x')"); return true; },
         false},
        {"work throws", [&]() -> bool { insert("e"); throw std::runtime_error("broken"); }, false},
        {"nested joins", [&] { return insert("f") && db.InTransaction([&] { return insert("g"); }); }, true},
        {"nested fails all", [&] { insert("h"); db.InTransaction([&] { insert("i"); return false; }); return true; },
         false},
    };
    long long expected = 0;
    for (const Case& c : cases) {
        long long before = CountRows(db, "timeline");
        EXPECT_EQ(db.InTransaction(c.Work), c.Committed) << c.Name;
        long long after = CountRows(db, "timeline");
        EXPECT_EQ(after > before, c.Committed) << c.Name;
        expected = after;
    }
    // The first case adds "a" and "b", the nested one "f" and "g", which makes 4; the four failing
    // cases leave no row.
    EXPECT_EQ(expected, 4);
    EXPECT_GE(CountLogLines("SQL: ROLLBACK ... DONE!"), 4);
    // The connection is usable afterwards.
    EXPECT_TRUE(insert("z"));
}

TEST_F(ConnectionTest, WriteWaitsForTheLockAtMostFiveSeconds) {
    TMyConnection& db = OpenNew();
    std::mutex m;
    std::condition_variable cv;
    // The two flags make the order certain: the write starts only after `held` says the other
    // thread has the connection, and that thread keeps it until `release` is set.
    bool held = false, release = false;
    std::thread holder([&] {
        TDBHold hold = db.Hold();
        std::unique_lock<std::mutex> lock(m);
        held = true;
        cv.notify_all();
        // Waiting gives up the mutex but not the database hold, so the main thread can go on and
        // run into the hold.
        cv.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return held; });
    }
    // The holder lets go only after this call has returned, so a wait without a limit would hang
    // here. The write gives up instead and answers 0.
    EXPECT_EQ(db.ExecuteDirect(InsertTimeline, {"late", 1, "x"}), 0);
    EXPECT_EQ(CountLogLines("Nedočkal jsem se přistupu k DB"), 1);
    EXPECT_EQ(CountLogLines(std::string("SQL: ") + InsertTimeline), 0);  // not run, so not logged as a statement
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // Once the thread has ended its hold is gone, so the next write is sure to find the connection
    // free.
    holder.join();
    EXPECT_EQ(db.ExecuteDirect(InsertTimeline, {"in time", 1, "x"}), 1);
}

TEST_F(ConnectionTest, FileLockedByAnotherProgramFailsStatementsWithLogLines) {
    TMyConnection& db = OpenNew();
    ASSERT_EQ(db.ExecuteDirect(InsertTimeline, {"before", 1, "x"}), 1);
    {
        // A second SQLite handle of its own stands in for the other program. Its exclusive
        // transaction keeps writers out at the level of the file, which is a different lock from
        // the hold in the test above.
        SQLite::Database other(db.DatabaseFile(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN EXCLUSIVE");
        EXPECT_EQ(db.ExecuteDirect(InsertTimeline, {"while locked", 1, "x"}), 0);
        EXPECT_EQ(CountLogLines(std::string("SQL: ") + InsertTimeline + " ... ERROR! SQLite::Exception - database is "
                                                                      "locked"),
                  1);
        // Ends the exclusive transaction, after which the same connection writes again without
        // being reopened.
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(db.ExecuteDirect(InsertTimeline, {"after", 1, "x"}), 1);
    EXPECT_EQ(CountRows(db, "timeline"), 2);
}

TEST_F(ConnectionTest, ReadOnlyFileFailsStatementsWithLogLines) {
    // A folder anyone may use, since the check runs as an unprivileged user when we are root.
    char pattern[] = "/tmp/quelmar-ro-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    ::chmod(folder.c_str(), 0777);
    const std::string ini = folder + "/Quelmar.ini";
    const std::string hash = NewHash("ro");
    ::setenv("QUELMAR_INI", ini.c_str(), 1);
    // Stored in the ini file chosen just above, so the databases of this test land below its own
    // folder.
    SetLocalSeting("AppDir", folder + "/data");
    {
        // The block closes the creating connection before the file is made read-only.
        TMyConnection creator;
        creator.SetDatabaseHash(hash);
        ASSERT_TRUE(creator.Execute(InsertTimeline, {"kept", 1, "x"}));
    }
    const std::string file = folder + "/data/" + hash + ".db";
    ::chmod((folder + "/data").c_str(), 0777);
    ::chmod(ini.c_str(), 0644);
    ::chmod(file.c_str(), 0444);

    // The check needs a process of its own, because dropping the user's rights cannot be undone
    // for the tests that follow. The child leaves through _exit, so it runs none of the parent's
    // cleanup, and its code tells which step failed: 10 the user, 11 the folder, 12 a statement
    // that was not refused.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, since after giving up root the process could no longer change it.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
        // The host log has a relative name, so this puts the child's log into the folder where the
        // parent reads it below.
        if (::chdir(folder.c_str()) != 0) ::_exit(11);
        TMyConnection db;
        db.SetDatabaseHash(hash);
        int changed = db.ExecuteDirect(InsertTimeline, {"refused", 1, "x"});
        bool created = db.Execute("CREATE TABLE `extra` (`a` INTEGER)");
        ::_exit(changed == 0 && !created ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = ReadFileText(folder + "/" + HostLogFileName());
    EXPECT_NE(log.find(std::string("SQL: ") + InsertTimeline + " ... ERROR! SQLite::Exception - attempt to write a "
                                                              "readonly database"),
              std::string::npos)
        << log;
    {
        // Only the row stored before the file became read-only is there.
        SQLite::Database check(file, SQLite::OPEN_READONLY);
        EXPECT_EQ(check.execAndGet("SELECT COUNT(*) FROM timeline").getInt(), 1);
    }
    std::filesystem::remove_all(folder);
    ::setenv("QUELMAR_INI", Root.File("Quelmar.ini").c_str(), 1);
}

TEST_F(ConnectionTest, FilesAreOpenedForDurableCommits) {
    TMyConnection& db = OpenNew();
    EXPECT_EQ(db.Query("PRAGMA journal_mode")->Field(0).AsString(), "wal");
    EXPECT_EQ(db.Query("PRAGMA synchronous")->Field(0).AsInteger(), 2);  // FULL
    // A committed write is in the file for any other reader at once.
    ASSERT_EQ(db.ExecuteDirect(InsertTimeline, {"committed", 1, "x"}), 1);
    // A separate handle opened while the first is still connected, so the row is seen because it
    // was committed and not because the connection was closed.
    SQLite::Database other(db.DatabaseFile(), SQLite::OPEN_READONLY);
    EXPECT_EQ(other.execAndGet("SELECT action FROM timeline").getString(), "committed");
}

// Code that calls GetConnection() again within a scope works on the same object, and so inside the
// same transaction.
TEST_F(ConnectionTest, GetConnectionIsOneObjectWithinAScope) {
    OpenNew();
    TMyConnection* a = GetConnection();
    TMyConnection* b = GetConnection();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

TEST_F(ConnectionTest, FieldsConvertByColumnName) {
    TMyConnection& db = OpenNew();
    // The values are given as text, and `is_takeaway` and `discount_type` are left out to show how
    // unset columns read: false and an empty text.
    long long id = db.ExecuteInsert("INSERT INTO `orders_items` (`name`, `price`, `count`, `is_half`, `updated_at`) "
                                    "VALUES (?, ?, ?, ?, ?)",
                                    {"Polévka", FloatToSaveStr(12.5L), "3", BooleanToStrInt(true), "2024-05-07 10:11:12"});
    auto rows = db.Query("SELECT * FROM orders_items WHERE id = ?", {id});
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->FieldByName("name").AsString(), "Polévka");
    EXPECT_EQ(rows->FieldByName("price").AsFloat(), 12.5L);  // the text became a number
    EXPECT_EQ(rows->FieldByName("price").AsString(), "12.5");
    EXPECT_EQ(rows->FieldByName("count").AsInteger(), 3);
    EXPECT_TRUE(rows->FieldByName("is_half").AsBoolean());
    EXPECT_FALSE(rows->FieldByName("is_takeaway").AsBoolean());
    EXPECT_DOUBLE_EQ(rows->FieldByName("updated_at").AsDateTime(),
                     EncodeDate(2024, 5, 7) + EncodeTime(10, 11, 12, 0));
    EXPECT_TRUE(rows->FieldByName("discount_type").AsString().empty());
    // An unknown column is a database error, while a text that is no number is a conversion error,
    // so callers can tell the two apart.
    EXPECT_THROW(rows->FieldByName("nosuch"), EDatabaseError);
    EXPECT_THROW(rows->FieldByName("name").AsInteger(), EConvertError);
    rows->Next();
    EXPECT_TRUE(rows->Eof());
    // After the last row there is nothing to read from, so even a known column throws; Eof() has
    // to be checked first.
    EXPECT_THROW(rows->FieldByName("name"), EDatabaseError);
}
