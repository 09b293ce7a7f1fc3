/*
 * Checks the log writer, the limits read from the settings, the lookup of the host's own address
 * and the error reporter. The log's name is relative and built from the clock, so the fixture
 * moves the process into a temporary folder, and the tests read the log back through
 * HostLogFileName. A short line logged outside a batch is expected on disk when SaveLog returns,
 * but a line of megabytes and those queued behind it are written by another thread, so those tests
 * poll. Tests that replace the clock, the current folder or the error handler put it back
 * themselves.
 */
#include "base/DateTime.h"
#include "base/HostLib.h"
#include "base/Settings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {
class HostLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is opened by a relative name, so the current folder decides where its lines
        // land.
        Dir.MakeCurrent();
        setenv("QUELMAR_INI", Dir.File("Quelmar.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("QUELMAR_INI"); }
    TTempFolder Dir;
};
}  // namespace

TEST_F(HostLibTest, LogFileNameMatchesTheArchivePattern) {
    // The month carries no leading zero: 2 March 2017 gives 2017-3, not 2017-03.
    SetClockForTesting([] { return EncodeDate(2017, 3, 2); });
    EXPECT_EQ(HostLogFileName(), "Quelmar_2017-3.log");
    SetClockForTesting([] { return EncodeDate(2024, 11, 30); });
    EXPECT_EQ(HostLogFileName(), "Quelmar_2024-11.log");
    // The replaced clock would outlive this test. EXPECT_EQ does not leave the function, so this
    // line is reached after a failed comparison too.
    SetClockForTesting(nullptr);
}

TEST_F(HostLibTest, ConcurrentSaveLogKeepsEveryLineWhole) {
    const int threads = 8, lines = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            for (int i = 0; i < lines; ++i) SaveLog("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : pool) th.join();
    // The file is read right after the joins, without waiting, so each short line has to be on
    // disk by the time its SaveLog returned. The count must come to 8 * 200 = 1600.
    std::string text = ReadFileText(HostLogFileName());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), threads * lines);
    for (int t = 0; t < threads; ++t)
        EXPECT_NE(text.find("thread " + std::to_string(t) + " line " + std::to_string(lines - 1) + "\n"),
                  std::string::npos);
}

TEST_F(HostLibTest, SaveLogNeverFails) {
    // Awkward texts are written as they are, each on a line of its own.
    const std::string withNul("nul \0 inside", 12), invalid = "\xff\xfe invalid utf-8";
    SaveLog(withNul);
    SaveLog(std::string(100000, 'x'));
    SaveLog(invalid);
    const std::string text = ReadFileText(HostLogFileName());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_NE(text.find(withNul + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(100000, 'x') + "\n"), std::string::npos);
    EXPECT_NE(text.find(invalid + "\n"), std::string::npos);

    // The log's name leads to a folder: the line is lost, the call returns normally, and the
    // next line is written once the name leads to a file again.
    std::filesystem::remove(HostLogFileName());
    // The file had to go first, since a folder cannot be created under a name in use. The line
    // logged now is dropped, not kept for later, which the search for "lost" below confirms.
    std::filesystem::create_directory(HostLogFileName());
    EXPECT_NO_THROW(SaveLog("lost"));
    EXPECT_TRUE(std::filesystem::is_directory(HostLogFileName()));
    EXPECT_TRUE(std::filesystem::is_empty(HostLogFileName()));
    std::filesystem::remove(HostLogFileName());
    SaveLog("written again");
    const std::string after = ReadFileText(HostLogFileName());
    EXPECT_EQ(after.find("lost"), std::string::npos);
    EXPECT_NE(after.find("written again\n"), std::string::npos);
}

// The log file stays open between lines, but every line still lands in the file its name leads
// to at that moment.
TEST_F(HostLibTest, SaveLogFollowsTheFileItsNameLeadsTo) {
    // The name holds no folder, so it leads to another file as soon as the current folder changes.
    const std::string name = HostLogFileName();
    SaveLog("first");
    // A deleted file lives on while it is open, so a writer that trusted its open handle would put
    // the next line into a file without a name.
    std::filesystem::remove(name);
    SaveLog("after delete");
    const std::string afterDelete = ReadFileText(name);
    EXPECT_EQ(std::count(afterDelete.begin(), afterDelete.end(), '\n'), 1);
    EXPECT_NE(afterDelete.find("after delete\n"), std::string::npos);

    // The open handle follows a renamed file, so the next line would land in moved.log if the name
    // were not looked up again.
    std::filesystem::rename(name, "moved.log");
    SaveLog("after move");
    EXPECT_NE(ReadFileText(name).find("after move\n"), std::string::npos);
    EXPECT_EQ(ReadFileText("moved.log").find("after move"), std::string::npos);

    const auto home = std::filesystem::current_path();
    std::filesystem::create_directory("elsewhere");
    // The name stays the same and only the folder differs, so comparing names alone would not
    // notice the change.
    std::filesystem::current_path("elsewhere");
    SaveLog("in another folder");
    std::filesystem::current_path(home);
    EXPECT_NE(ReadFileText("elsewhere/" + name).find("in another folder\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(name).find("in another folder"), std::string::npos);

    // Here the name itself changes while the file of the current month is still open.
    SetClockForTesting([] { return EncodeDate(2017, 3, 2); });
    SaveLog("next month");
    SetClockForTesting(nullptr);
    EXPECT_NE(ReadFileText("Quelmar_2017-3.log").find("next month\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(name).find("next month"), std::string::npos);
}

// A line of megabytes is written by the log's own thread; the lines after it keep their order.
TEST_F(HostLibTest, AHugeLineAndTheLinesAfterItKeepTheirOrder) {
    const std::string huge(3 * 1024 * 1024, 'x');
    SaveLog("before");
    SaveLog(huge);
    for (int i = 0; i < 50; ++i) SaveLog("after " + std::to_string(i));
    std::string text;
    // Waits at most 200 * 50 ms = 10 seconds. The last line logged is the one to wait for: since
    // order is kept, all the others are on disk once it appears.
    for (int i = 0; i < 200 && text.find("after 49\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = ReadFileText(HostLogFileName());
    }
    const size_t before = text.find("before\n"), at = text.find(huge + "\n"), first = text.find("after 0\n");
    // npos is the largest size_t, so "before < at" would hold for a missing huge line. This has to
    // be asserted ahead of the comparisons.
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(before, at);
    EXPECT_LT(at, first);
    // The newline in each search keeps "after 1" from matching "after 10". A missing line would
    // give npos and could pass here, so the count below completes the check: 1 before, 1 huge and
    // 50 after make 52.
    for (int i = 1; i < 50; ++i)
        EXPECT_LT(text.find("after " + std::to_string(i - 1) + "\n"), text.find("after " + std::to_string(i) + "\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 52);
}

// A line waiting behind a huge one goes to the folder that was current when it was logged.
TEST_F(HostLibTest, AQueuedLineKeepsTheFolderItWasLoggedIn) {
    const std::string name = HostLogFileName(), huge(3 * 1024 * 1024, 'h');
    const auto home = std::filesystem::current_path();
    std::filesystem::create_directory("elsewhere");
    // The huge line occupies the writing thread, so the next two lines can wait in the queue while
    // the current folder changes under them.
    SaveLog(huge);
    SaveLog("queued at home");
    std::filesystem::current_path("elsewhere");
    SaveLog("queued elsewhere");
    std::filesystem::current_path(home);
    std::string text, elsewhere;
    // The line for the other folder was logged last, so once it is there the home folder's lines
    // are written too, and that file needs no polling of its own.
    for (int i = 0; i < 200 && elsewhere.find("queued elsewhere\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        elsewhere = ReadFileText("elsewhere/" + name);
    }
    text = ReadFileText(name);
    EXPECT_NE(text.find(huge + "\n"), std::string::npos);
    EXPECT_LT(text.find(huge + "\n"), text.find("queued at home\n"));
    EXPECT_EQ(text.find("queued elsewhere"), std::string::npos);
    EXPECT_EQ(std::count(elsewhere.begin(), elsewhere.end(), '\n'), 1);
    EXPECT_NE(elsewhere.find("queued elsewhere\n"), std::string::npos);
}

// A log on a full disk loses its lines without failing; once the name leads to a file with room
// again, lines are written whole.
TEST_F(HostLibTest, AFullDiskLosesLinesAndTheLogGoesOnAfterIt) {
    const std::string name = HostLogFileName();
    SaveLog("before");
    std::filesystem::remove(name);
    // Each write to /dev/full fails for lack of space, and the link puts that device behind the
    // log's name.
    std::filesystem::create_symlink("/dev/full", name);
    EXPECT_NO_THROW(SaveLog("lost on a full disk"));
    EXPECT_NO_THROW(SaveLog(std::string(10000, 'f')));
    // Removes the link, not the device, so the next line creates an ordinary file.
    std::filesystem::remove(name);
    SaveLog("after");
    SaveLog("and again");
    const std::string text = ReadFileText(name);
    // Two lines and no more: the failed ones are not written later, and "before" went with the
    // file deleted above.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_NE(text.find(" after\n"), std::string::npos);
    EXPECT_NE(text.find(" and again\n"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_EQ(text.find("fff"), std::string::npos);
}

// The lines a thread logs inside a batch reach the file together when it ends, in their order and
// with the times they were logged at; another thread's lines meanwhile are written at once.
TEST_F(HostLibTest, ABatchWritesItsLinesWhenItEnds) {
    const std::string name = HostLogFileName();
    SaveLog("before");
    {
        THostLogBatch batch;
        SaveLog("kept 1");
        {
            // The end of an inner batch writes nothing while the outer one is open, so "kept 2"
            // must still be absent from the file when it is read below.
            THostLogBatch inner;
            SaveLog("kept 2");
        }
        // A batch holds back only the lines of the thread that opened it. The join makes sure that
        // the other thread's line is out before the file is read.
        std::thread([] { SaveLog("another thread"); }).join();
        SaveLog("kept 3");
        const std::string meanwhile = ReadFileText(name);
        EXPECT_EQ(meanwhile.find("kept"), std::string::npos);
        EXPECT_NE(meanwhile.find(" another thread\n"), std::string::npos);
    }
    const std::string text = ReadFileText(name);
    const size_t another = text.find(" another thread\n"), first = text.find(" kept 1\n");
    // The file's order is that of writing, not of logging: "another thread" was logged after "kept
    // 1" and "kept 2" but stands ahead of them.
    EXPECT_LT(text.find(" before\n"), another);
    EXPECT_LT(another, first);
    EXPECT_LT(first, text.find(" kept 2\n"));
    EXPECT_LT(text.find(" kept 2\n"), text.find(" kept 3\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    SaveLog("after");
    EXPECT_NE(ReadFileText(name).find(" after\n"), std::string::npos);
}

// A batch writes what it holds once it reaches 64 KiB, and when the month's file changes the lines
// before it go to the old month's file.
TEST_F(HostLibTest, ABatchIsWrittenAsItGrowsAndAtTheMonthsEnd) {
    SetClockForTesting([] { return EncodeDate(2017, 3, 31) + EncodeTime(23, 59, 59, 900); });
    {
        THostLogBatch batch;
        const std::string line(1000, 'l');
        // One line takes 24 bytes of time stamp and space, 1000 of text and a newline, 1025 in
        // all. The 64th brings the batch to 65600 bytes, past 65536, so the file has content while
        // the batch is still open.
        for (int i = 0; i < 70; ++i) SaveLog(line);
        const std::string march = ReadFileText("Quelmar_2017-3.log");
        EXPECT_GE(march.size(), 64u * 1024);
        // No remainder means that the batch was cut between lines, never inside one.
        EXPECT_EQ(march.size() % (24 + 1000 + 1), 0u);
        SaveLog("last of March");
        SetClockForTesting([] { return EncodeDate(2017, 4, 1); });
        // This line belongs to another file, so the March lines still held are written first. It
        // then waits in the batch itself until the block ends.
        SaveLog("first of April");
        EXPECT_NE(ReadFileText("Quelmar_2017-3.log").find(" last of March\n"), std::string::npos);
        EXPECT_EQ(ReadFileText("Quelmar_2017-4.log"), "");
    }
    SetClockForTesting(nullptr);
    const std::string march = ReadFileText("Quelmar_2017-3.log");
    // 70 long lines and the last one of March.
    EXPECT_EQ(std::count(march.begin(), march.end(), '\n'), 71);
    EXPECT_EQ(march.find("April"), std::string::npos);
    EXPECT_EQ(ReadFileText("Quelmar_2017-4.log"), "2017-04-01 00:00:00.000 first of April\n");
}

TEST_F(HostLibTest, LimitsFromSettings) {
    // No settings file exists yet, so these are the built-in defaults.
    EXPECT_EQ(GetMaxTimeInOfflineMode(), 2880);
    EXPECT_EQ(GetMaxTimeToSynchronize(), 60);
    struct Case {
        const char* Value;
        int Sync;
    } cases[] = {{"30", 30}, {"1439", 1439}, {"1440", 1439}, {"99999", 1439}, {"0", 1}, {"-5", 1}, {"abc", 60}};
    for (const auto& c : cases) {
        SetLocalSeting("MaxTimeToSynchronize", std::string(c.Value));
        EXPECT_EQ(GetMaxTimeToSynchronize(), c.Sync) << c.Value;
    }
    SetLocalSeting("MaxTimeInOfflineMode", 90);
    EXPECT_EQ(GetMaxTimeInOfflineMode(), 90);
    EXPECT_EQ(GetDefaultLocalAPIPort(), 3330);
}

TEST_F(HostLibTest, OwnAddressIsIPv4AndNotLoopbackWhenThereIsOne) {
    // The host's IPv4 addresses, as the interfaces list them.
    std::vector<std::string> loopback, other;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be ruled out before its
        // family is read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        ((a->ifa_flags & IFF_LOOPBACK) ? loopback : other).push_back(text);
    }
    freeifaddrs(list);

    const std::string ip = GetIPAddress();
    in_addr addr{};
    ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
    // Loopback is accepted only on a host that has no other IPv4 address. Otherwise the answer
    // must be one of the listed addresses, whichever that is.
    if (other.empty()) {
        EXPECT_EQ(ip, "127.0.0.1");
    } else {
        EXPECT_NE(std::find(other.begin(), other.end(), ip), other.end()) << ip;
        EXPECT_EQ(std::find(loopback.begin(), loopback.end(), ip), loopback.end()) << ip;
        // With position 0, rfind can match only at the start, so this tests the prefix and not a
        // "127." further on.
        EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
    }
}

TEST_F(HostLibTest, ChybaWithoutWindowsIsLogged) {
    Chyba("Není uveden login");
    EXPECT_NE(ReadFileText(HostLogFileName()).find("Chyba: Není uveden login"), std::string::npos);
    std::string shown;
    // The handler gets the bare message, without the "Chyba: " that the log line carries. It
    // refers to a local variable, so it must be removed before the test returns.
    SetChybaHandler([&shown](const std::string& m) { shown = m; });
    Chyba("Není uveden app key");
    SetChybaHandler(nullptr);
    EXPECT_EQ(shown, "Není uveden app key");
}
