/*
 * Checks that store code works on the restaurant whose scope is open on its thread, and that
 * restaurants do not mix. A scope decides which connection and which restaurant record the store
 * functions use; when it ends, the scope around it applies again. Connections are shared between
 * scopes and threads and outlive the scope, up to a bound for idle ones. Background jobs get the
 * scope of the restaurant named in their key, not that of the code that started them. Most results
 * are checked by reading the database files directly, past the server's connections.
 */
#include "StoreFixture.h"

#include "store/ConnectionPool.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class RestaurantScopeTest : public StoreTest {
protected:
    // Connections outlive the scopes that opened them, so they are closed here, before the base
    // class ends the test.
    void TearDown() override {
        CloseAllConnections();
        StoreTest::TearDown();
    }

    // Writes through the connection of the current scope, so the caller must be inside one. It
    // answers false both when there is no connection and when the insert fails.
    static bool AddAction(const std::string& aAction) {
        TMyConnection* db = GetConnection();
        return db && db->Execute("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, 1, ?)",
                                 {aAction, "2026-12-14 10:00:00"});
    }
    // The actions stored in a file, read without the server's connections.
    static std::vector<std::string> FileActions(const std::string& aFile) {
        SQLite::Database file(aFile, SQLite::OPEN_READONLY);
        SQLite::Statement q(file, "SELECT action FROM timeline ORDER BY id");
        std::vector<std::string> actions;
        while (q.executeStep()) actions.push_back(q.getColumn(0).getString());
        return actions;
    }
};

}  // namespace

TEST_F(RestaurantScopeTest, EachRestaurantWritesOnlyItsOwnFileAndNestedScopesEndInOrder) {
    const std::string a = NewHash("a"), b = NewHash("b");
    TMyConnection* connectionA = nullptr;
    {
        TRestaurantScope scopeA(a);
        connectionA = GetConnection();
        ASSERT_TRUE(AddAction("a1"));
        {
            TRestaurantScope scopeB(b);
            EXPECT_EQ(TRestaurantScope::CurrentHash(), b);
            // The inner scope hides the outer one but does not close its connection: once it ends,
            // the same connection is current again.
            EXPECT_NE(GetConnection(), connectionA);
            EXPECT_EQ(GetConnection()->Hash, b);
            ASSERT_TRUE(AddAction("b1"));
        }
        EXPECT_EQ(TRestaurantScope::CurrentHash(), a);
        EXPECT_EQ(GetConnection(), connectionA);
        ASSERT_TRUE(AddAction("a2"));
    }
    EXPECT_EQ(TRestaurantScope::Current(), nullptr);
    // Another thread's scope of the same restaurant shares its connection.
    std::thread other([&] {
        // A new thread starts with no scope and must open its own. The main thread's scope has
        // already ended, yet the connection is the same object.
        TRestaurantScope scope(a);
        EXPECT_EQ(GetConnection(), connectionA);
        EXPECT_TRUE(AddAction("a3"));
    });
    other.join();
    EXPECT_EQ(FileActions(DatabasePath(a)), (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(FileActions(DatabasePath(b)), (std::vector<std::string>{"b1"}));
}

TEST_F(RestaurantScopeTest, AScopeOfNoRestaurantFailsItsStatementsAndCreatesNoFile) {
    // The hash becomes part of a file name, so an empty one and one that leads out of the data
    // folder are both refused.
    for (const std::string hash : {"", "../evil"}) {
        TRestaurantScope scope(hash);
        EXPECT_FALSE(AddAction("lost")) << hash;
        // There is still a connection object to call, but it is not connected, so statements fail
        // instead of crashing on a null pointer.
        EXPECT_FALSE(GetConnection()->Connected()) << hash;
    }
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(DataFolder(), ec) || std::filesystem::is_empty(DataFolder(), ec));
}

TEST_F(RestaurantScopeTest, WorkOnOneRestaurantNeverWaitsForAnothersLock) {
    const std::string a = NewHash("busy"), b = NewHash("free");
    {
        // The file of b is created beforehand, so that the later write meets an existing database
        // and no setup work.
        TRestaurantScope scope(b);
        ASSERT_TRUE(AddAction("opened"));
    }
    std::atomic<bool> holding{false}, otherDone{false}, otherOk{false};
    std::thread busy([&] {
        TRestaurantScope scope(a);
        GetConnection()->InTransaction([&] {
            // Set from inside the transaction, so the main thread starts the second writer only
            // after the first has begun its own.
            holding = true;
            // Holds restaurant a's lock until b's write is done (at most 4 s, below the 5 s wait).
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
            while (!otherDone && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return AddAction("a");
        });
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread free([&] {
        TRestaurantScope scope(b);
        otherOk = AddAction("b");
        otherDone = true;
    });
    free.join();
    // b's write was done while a's transaction still held its lock.
    EXPECT_TRUE(otherOk);
    busy.join();
    EXPECT_EQ(FileActions(DatabasePath(a)), std::vector<std::string>{"a"});
    EXPECT_EQ(FileActions(DatabasePath(b)), (std::vector<std::string>{"opened", "b"}));
}

TEST_F(RestaurantScopeTest, IdleConnectionsAreClosedPastTheBoundAndHeldOnesStay) {
    // This scope stays open for the whole test, which keeps its connection in use and not idle.
    TRestaurantScope held(NewHash("held"));
    ASSERT_TRUE(AddAction("kept"));
    TMyConnection* heldConnection = GetConnection();
    // Each round uses another restaurant and leaves its scope at once, so there are more idle
    // connections than the bound allows.
    for (size_t i = 0; i < MaxOpenConnections + 4; ++i) {
        TRestaurantScope scope(NewHash("idle"));
        ASSERT_TRUE(AddAction("x"));
    }
    EXPECT_LE(OpenConnectionCount(), MaxOpenConnections);
    // The held connection is the oldest one, so closing by age alone would have taken it first.
    EXPECT_EQ(GetConnection(), heldConnection);
    EXPECT_TRUE(heldConnection->Connected());
    EXPECT_TRUE(AddAction("still"));
}

TEST_F(RestaurantScopeTest, ACleanStopLeavesTheDataInTheDatabaseFileAlone) {
    const std::string hash = NewHash("stop");
    {
        TRestaurantScope scope(hash);
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(AddAction("round " + std::to_string(i)));
    }
    // When the last connection to a database closes, SQLite moves the contents of the write-ahead
    // log into the main file. Without this step recent rows could exist only in the -wal file.
    CloseAllConnections();
    EXPECT_EQ(OpenConnectionCount(), 0u);
    std::error_code ec;
    const std::string wal = DatabasePath(hash) + "-wal";
    EXPECT_TRUE(!std::filesystem::exists(wal, ec) || std::filesystem::file_size(wal, ec) == 0);
    // A copy of the database file alone, as an operator's manual copy is, holds every round.
    const std::string copy = Root.File("copy.db");
    std::filesystem::copy_file(DatabasePath(hash), copy);
    EXPECT_EQ(FileActions(copy).size(), 5u);
}

TEST_F(RestaurantScopeTest, EachRestaurantHasItsOwnRecord) {
    const std::string a = NewHash("ra"), b = NewHash("rb");
    {
        TRestaurantScope scope(a);
        TDataRestaurant record;
        record.Name = "U Lípy";
        // Differs from the default of 21, so the check in b's scope would notice a's record
        // leaking into it.
        record.VatFull = 20;
        SetRestaurant(record);
    }
    TRestaurantScope scope(b);
    EXPECT_EQ(GetRestaurant()->Name, "");
    EXPECT_EQ(GetRestaurant()->VatFull, 21);
    // Opened inside b's scope, this one takes over. The record of a is still there although the
    // scope that set it has ended.
    TRestaurantScope again(a);
    EXPECT_EQ(GetRestaurant()->Name, "U Lípy");
}

TEST_F(RestaurantScopeTest, StoreUseOutsideEveryScopeStopsDebugBuilds) {
    // The threadsafe style runs the test program anew for the check, which matters because other
    // threads may exist when the process is copied.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a build without assertions the statement is merely run and no death is expected.
    EXPECT_DEBUG_DEATH(GetConnection(), "outside a restaurant scope");
}

TEST_F(RestaurantScopeTest, AJobRunsInTheScopeOfItsRestaurantWhateverScopeStartedIt) {
    const std::string a = NewHash("job-a"), b = NewHash("job-b");
    // Both start values are ones the jobs must change, so a job that never ran fails the test.
    std::string seen = "unset";
    bool outside = false;
    {
        TRestaurantScope scope(a);
        ASSERT_TRUE(StartJob({"test job", b}, [&seen] {
            seen = TRestaurantScope::CurrentHash();
            EXPECT_TRUE(AddAction("from the job"));
        }));
        // Work for several restaurants starts outside every scope and enters each one's itself.
        ASSERT_TRUE(
            StartJob({"test job", ""}, [&outside] { outside = TRestaurantScope::Current() == nullptr; }));
        // The jobs write to local variables by reference, so the wait must come before those are
        // read or go out of scope. An empty hash here waits for the jobs of both keys.
        Jobs().Wait({"test job", ""});
    }
    EXPECT_EQ(seen, b);
    EXPECT_TRUE(outside);
    CloseAllConnections();
    EXPECT_EQ(FileActions(DatabasePath(b)), (std::vector<std::string>{"from the job"}));
    // Opening a scope alone creates no file; a's scope was only the place the jobs were started
    // from.
    EXPECT_FALSE(std::filesystem::exists(DatabasePath(a)));
}

// A worker runs one job after another: what a job set on its thread (its restaurant's scope, a log
// batch) ends with it, however it ends, and the next job on the same thread starts with none.
TEST_F(RestaurantScopeTest, TheNextJobOnAWorkerSeesNoScopeOrLogBatchOfTheFormer) {
    struct TCase {
        const char* Name;
        bool Throws;
    };
    // The second case leaves the job by an exception, so the cleanup must also work while the
    // stack unwinds.
    for (const TCase c : {TCase{"ends", false}, TCase{"throws", true}}) {
        SCOPED_TRACE(c.Name);
        const std::string hash = NewHash("worker");
        std::thread::id formerThread, nextThread;
        ASSERT_TRUE(StartJob({"test job", hash}, [&] {
            formerThread = std::this_thread::get_id();
            // While the batch lives, log lines are held back and written together at its end. A
            // batch left behind on the thread would hold back the next job's line too.
            THostLogBatch batch;
            SaveLog(std::string("former job ") + c.Name);
            EXPECT_TRUE(AddAction("former"));
            if (c.Throws) throw std::runtime_error("the former job fails");
        }));
        // The first job has to be finished before the next is started, so that its worker is free
        // to take it.
        Jobs().Wait({"test job", ""});
        // Starts as true so that a job that never ran cannot pass for one that saw no scope.
        bool inScope = true;
        std::string logMeanwhile;
        ASSERT_TRUE(Jobs().Start({"test job", ""}, [&] {
            nextThread = std::this_thread::get_id();
            inScope = TRestaurantScope::Current() != nullptr;
            SaveLog(std::string("next job ") + c.Name);
            // The log is read while the job is still running. Read after its end, it would no
            // longer show whether the line was written at once.
            logMeanwhile = ReadFileText(HostLogFileName());
        }));
        Jobs().Wait({"test job", ""});
        // The test means something only when both jobs ran on one thread, so another worker counts
        // as a failure and not as a pass.
        ASSERT_EQ(nextThread, formerThread) << "the next job ran on another worker";
        EXPECT_FALSE(inScope);
        // The former job's batch was written when it ended, the next job's line at once.
        EXPECT_NE(logMeanwhile.find(std::string(" former job ") + c.Name + "\n"), std::string::npos);
        EXPECT_NE(logMeanwhile.find(std::string(" next job ") + c.Name + "\n"), std::string::npos);
    }
}
