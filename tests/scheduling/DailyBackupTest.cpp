// The upload tick takes the daily copies of the restaurant databases, online or not.
#include "api/ServerApi.h"
#include "app/ServerHost.h"
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "store/Backups.h"
#include "store/ClientsClasses.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdlib>
#include <filesystem>

namespace {

class DailyBackupTest : public ::testing::Test {
  protected:
    // The fixture keeps every path in its own temporary folder, so the copies counted below are
    // its own.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process and keeps references to argc and argv, so
        // these are static and the object is never deleted.
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
        SetLocalSeting("AppDir", Dir.File("data"));
        std::filesystem::create_directories(Dir.File("data"));
        // The lambda reads the member at each call, so a test moves the time by assigning Clock.
        // It captures this, so TearDown must unset it before the fixture goes.
        SetClockForTesting([this] { return Clock; });
        // No terminal: the tick uploads nothing and reaches no cloud.
        ServerAPI().ClearLastClients();
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        unsetenv("QUELMAR_INI");
    }

    TTempFolder Dir;
    TDateTime Clock = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0, 0);
};

} // namespace

TEST_F(DailyBackupTest, UploadTickCopiesEachDatabaseOnceADayOnlineOrNot) {
    for (const char* hash : {"tick-a", "tick-b"}) {
        SQLite::Database db(Dir.File("data/") + hash + ".db", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE orders (id INTEGER PRIMARY KEY, note TEXT); INSERT INTO orders (note) VALUES "
                "('x')");
    }
    SetOnline(false);
    TServerHost host(TTransportConfig{});
    host.TimerMinuteTimer();
    // The name joins the database name with the date and time of the test clock.
    EXPECT_EQ(BackupFilesOf("tick-a"), std::vector<std::string>{"tick-a_2026-12-14_10-00-00.db"});
    EXPECT_EQ(BackupFilesOf("tick-b"), std::vector<std::string>{"tick-b_2026-12-14_10-00-00.db"});

    // 10:00 plus 105 minutes is 11:45 on the same day, so no second copy is due.
    Clock += MinutesSpan(105);
    host.TimerMinuteTimer();
    EXPECT_EQ(BackupFilesOf("tick-a").size(), 1u);

    SetOnline(true);
    // Only 14 hours and 1 minute after the first copy, but on a new date: the calendar day
    // decides, not 24 hours passed.
    Clock = EncodeDate(2026, 12, 15) + EncodeTime(0, 1, 0, 0);
    host.TimerMinuteTimer();
    EXPECT_EQ(BackupFilesOf("tick-a"),
              (std::vector<std::string>{"tick-a_2026-12-14_10-00-00.db", "tick-a_2026-12-15_00-01-00.db"}));
    EXPECT_EQ(BackupFilesOf("tick-b").size(), 2u);
    SetOnline(false);
}
