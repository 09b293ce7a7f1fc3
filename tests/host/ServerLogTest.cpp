/*
 * Checks where log texts go and in what form. TServerLog sends level-three texts to a queue for
 * the window and to the host log, lower levels to the host log only, and nothing while the window
 * is hidden. SaveErrorLog and LogException write to error.log, LogText to the host log.
 * CopyAndSaveLogs packs the logs of past months. The clock stands still, so stamps can be compared
 * as whole strings.
 */
#include "base/DateTime.h"
#include "base/HostLib.h"
#include "base/LoggedText.h"
#include "base/Masking.h"
#include "base/ServerLog.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <zip.h>

namespace {

// Gives each test an empty folder and a fixed time of 14 March 2017, 14:03:07.125.
class ServerLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of its own: the logs go to the current folder, which a test before may have
        // left gone (its temporary folder removed) or holding files of the same names.
        Dir.MakeCurrent();
        Now = EncodeDate(2017, 3, 14) + EncodeTime(14, 3, 7, 125);
        // Reads the member at each call, so the function must be removed in TearDown before the
        // fixture goes.
        SetClockForTesting([this] { return Now; });
        std::filesystem::remove(HostLogFileName());
        std::filesystem::remove("error.log");
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        Log.SetVisible(false);
    }
    std::string HostLog() { return ReadFileText(HostLogFileName()); }

    TTempFolder Dir{"quelmar-serverlog-"};
    TDateTime Now = 0;
    // Hides the free function Log inside the tests, which is why that one is called as ::Log.
    TServerLog Log;
};

}  // namespace

// Even a level-three text is dropped while the window is hidden: neither queued nor written to the
// file.
TEST_F(ServerLogTest, HiddenWindowLeavesNoTrace) {
    Log.ShowLog("level three", LOG_LEVEL_HIGH);
    Log.ShowLog("level one", LOG_LEVEL_LOW);
    EXPECT_EQ(Log.PendingCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(HostLogFileName()));
}

TEST_F(ServerLogTest, LowLevelsGoToHostLogOnly) {
    Log.SetVisible(true);
    Log.ShowLog("connection opened", LOG_LEVEL_LOW);
    Log.ShowLog("login granted", LOG_LEVEL_MEDIUM);
    EXPECT_EQ(Log.PendingCount(), 0u);
    EXPECT_EQ(HostLog(), "2017-03-14 14:03:07.125 connection opened\n2017-03-14 14:03:07.125 login granted\n");
}

TEST_F(ServerLogTest, LevelThreeIsStampedAndFollowedByBlankLine) {
    Log.SetVisible(true);
    Log.ShowLog("request", LOG_LEVEL_HIGH);
    Log.ShowLog("", LOG_LEVEL_HIGH);
    // Each call queues two lines, the text and a blank one. An empty text gets no stamp, so the
    // second call adds two blanks.
    EXPECT_EQ(Log.PendingLines(), (std::vector<std::string>{"14:03:07.125: request", "", "", ""}));
    // The host log gets the text without the window's stamp.
    EXPECT_EQ(HostLog(), "2017-03-14 14:03:07.125 request\n\n");
}

TEST_F(ServerLogTest, BurstReachesTheWindowOneLinePerTick) {
    Log.SetVisible(true);
    std::vector<std::string> shown;
    Log.SetSink([&shown](const std::string& aLine) { shown.push_back(aLine); });
    for (int i = 0; i < 100; ++i) Log.ShowLog("line " + std::to_string(i), LOG_LEVEL_HIGH);
    int ticks = 0;
    // The tick that finds the queue empty returns false and is not counted.
    while (Log.TimerShowLogsTick()) {
        ++ticks;
        ASSERT_EQ(shown.size(), static_cast<size_t>(ticks));
    }
    // 100 texts with a blank line after each make 200 lines, one for each tick.
    EXPECT_EQ(ticks, 200);
    // Text i comes at place 2i and its blank line at 2i + 1, so the order of the calls is kept.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(shown[static_cast<size_t>(2 * i)], "14:03:07.125: line " + std::to_string(i));
        EXPECT_EQ(shown[static_cast<size_t>(2 * i + 1)], "");
    }
}

TEST_F(ServerLogTest, ErrorLogIsCreatedAndAppended) {
    ASSERT_FALSE(std::filesystem::exists("error.log"));
    // The time carries milliseconds once the window has shown a level-3 line, for the rest of the
    // process; shown here, so that the test does not depend on the tests that ran before it.
    Log.SetVisible(true);
    Log.ShowLog("request", LOG_LEVEL_HIGH);
    SaveErrorLog("first");
    SaveErrorLog("");
    SaveErrorLog("second");
    std::string text = ReadFileText("error.log");
    // The stamp in brackets with its blank takes 26 characters, "first" 5 and the line break 1: 32
    // in all.
    EXPECT_EQ(text.substr(0, 32), "[14.03.2017 14:03:07.125] first\n");
    // The empty text became an unstamped blank line, directly followed by the stamp of the third
    // entry.
    EXPECT_NE(text.find("first\n\n["), std::string::npos);
    EXPECT_NE(text.find("] second\n"), std::string::npos);
}

TEST_F(ServerLogTest, ExceptionLinesCarryTraceAndMessage) {
    Log.SetVisible(true);
    ::Log(std::runtime_error("boom"));
    std::string host = HostLog();
    // Position 0 means the line begins this way. The trace between the brackets is not compared,
    // only what stands before and after it.
    EXPECT_EQ(host.find("2017-03-14 14:03:07.125 Error ("), 0u);
    EXPECT_NE(host.find(") boom\n"), std::string::npos);
    LogException("Error (Test): ", std::runtime_error("bad"));
    std::string err = ReadFileText("error.log");
    EXPECT_NE(err.find("] Error (Test): "), std::string::npos);
    EXPECT_NE(err.find(". bad\n"), std::string::npos);
}

// A request, answer or broadcast text goes to the host log after its caption as the logs show it:
// secrets masked, a long one cut with its full length.
TEST_F(ServerLogTest, ATextIsLoggedInItsLogFormAfterItsCaption) {
    // Two ways of masking in one request: this value by registration, the pin by its member name.
    RegisterSecret("test logged text", "logged-text-secret-42");
    const std::string request = R"({"method":"LoginUser","pin":"4321","note":"logged-text-secret-42"})";
    // Two bytes more than twice the bound, so it is sure to be cut.
    const std::string menu = "[" + std::string(2 * MaxLoggedTextBytes, 'm') + "]";
    LogText("Request: ", request);
    LogText("Vytvořený bradcast: ", menu);
    EXPECT_EQ(HostLog(), "2017-03-14 14:03:07.125 Request: " + LoggedText(request) + "\n" +
                             "2017-03-14 14:03:07.125 Vytvořený bradcast: " + LoggedText(menu) + "\n");
    // The comparison above uses LoggedText on both sides and would not notice a secret that
    // LoggedText itself lets through; these searches would.
    EXPECT_EQ(HostLog().find("4321"), std::string::npos);
    EXPECT_EQ(HostLog().find("logged-text-secret"), std::string::npos);
    // The length in the marker is that of the whole menu with its brackets, not of the part shown.
    EXPECT_NE(HostLog().find(" … [zkráceno, celá délka " + std::to_string(menu.size()) + " bajtů]\n"),
              std::string::npos);
    RegisterSecret("test logged text", "");
}

// A past month's log is replaced by a zip of the same name. The current month stays, since it is
// still being written, and so does a file with another prefix.
TEST_F(ServerLogTest, PastMonthsAreArchived) {
    // The current month is March 2017.
    WriteFileText("Quelmar_2017-2.log", "february\n");
    WriteFileText("Quelmar_2017-3.log", "march\n");
    WriteFileText("Quelmar_2016-12.log", "december\n");
    WriteFileText("Other_2017-2.log", "not ours\n");
    // Fits the name pattern but is a directory, so it must be left alone.
    std::filesystem::create_directory("Quelmar_dir.log");
    CopyAndSaveLogs();
    EXPECT_FALSE(std::filesystem::exists("Quelmar_2017-2.log"));
    EXPECT_FALSE(std::filesystem::exists("Quelmar_2016-12.log"));
    EXPECT_TRUE(std::filesystem::exists("Quelmar_2017-3.log"));
    EXPECT_TRUE(std::filesystem::exists("Other_2017-2.log"));
    EXPECT_TRUE(std::filesystem::is_directory("Quelmar_dir.log"));
    ASSERT_TRUE(std::filesystem::exists("Quelmar_2017-2.zip"));

    int err = 0;
    zip_t* zip = zip_open("Quelmar_2017-2.zip", ZIP_RDONLY, &err);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(zip_get_num_entries(zip, 0), 1);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(zip, 0, 0, &st), 0);
    EXPECT_STREQ(st.name, "Quelmar_2017-2.log");
    // The log is really compressed, not just stored in the archive.
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_file_t* f = zip_fopen_index(zip, 0, 0);
    char buf[64] = {};
    // "february" and its line break are 9 bytes; the buffer has room for more, so extra content
    // would show in the count.
    ASSERT_EQ(zip_fread(f, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf, 9), "february\n");
    // The entry is closed before the archive it was opened from.
    zip_fclose(f);
    zip_close(zip);
    std::filesystem::remove_all("Quelmar_dir.log");
    for (const char* name : {"Quelmar_2017-2.zip", "Quelmar_2016-12.zip", "Quelmar_2017-3.log", "Other_2017-2.log"})
        std::filesystem::remove(name);
}

// The pattern "*.db" would also fit ".hidden.db", yet hidden files are left out. Names come back
// without their folder, and a missing folder gives an empty list rather than an error.
TEST(GetFiles, MatchesPatternAndSkipsHidden) {
    TTempFolder dir;
    WriteFileText(dir.File("a.db"), "");
    WriteFileText(dir.File("b.db"), "");
    WriteFileText(dir.File(".hidden.db"), "");
    WriteFileText(dir.File("c.txt"), "");
    auto names = GetFiles(dir.Path(), "*.db");
    // A folder is listed in no fixed order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.db", "b.db"}));
    EXPECT_TRUE(GetFiles(dir.File("missing"), "*").empty());
}
