/*
 * Checks the online flag and the last online time, which SetOnline updates and saves to the
 * settings and LoadOnlineState reads back. The clock is set by hand, so minutes offline are
 * computed from exact times. The state is global, so each test starts by loading it from a
 * settings file in a new folder.
 */
#include "base/OnlineState.h"

#include "base/Settings.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

class OnlineStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUELMAR_INI", FFolder.File("Quelmar.ini").c_str(), 1);
        // The clock reads a member of this fixture, so TearDown must take it away before the
        // fixture is gone.
        SetClockForTesting([this] { return FClock.load(); });
        LoadOnlineState();
    }
    void TearDown() override {
        SetClockForTesting({});
        ::unsetenv("QUELMAR_INI");
    }
    void SetClock(TDateTime aNow) { FClock = aNow; }

    TTempFolder FFolder;
    std::atomic<TDateTime> FClock{EncodeDateTime({2024, 5, 7, 14, 3, 7, 0})};
};

TEST_F(OnlineStateTest, NeverOnlineIsOfflineForTheLongestTime) {
    EXPECT_FALSE(IsOnline());
    EXPECT_FALSE(IsDateTimeSet(IsOnlineLastTime()));
    // With no last online time there is nothing to count from; going offline without having been
    // online does not set one.
    EXPECT_EQ(HowLongInOfflineMode(), INT_MAX);
    SetOnline(false);
    EXPECT_EQ(HowLongInOfflineMode(), INT_MAX);
}

TEST_F(OnlineStateTest, OfflineMinutesRoundHalfToEven) {
    const TDateTime start = FClock;
    SetOnline(true);
    EXPECT_TRUE(IsOnline());
    EXPECT_EQ(IsOnlineLastTime(), start);
    SetOnline(false);
    struct Case {
        double Seconds;
        int Minutes;
    };
    // Halves go to the even minute: 30 s (0.5) gives 0, 90 s (1.5) gives 2, 150 s (2.5) gives 2
    // and 210 s (3.5) gives 4.
    const Case cases[] = {{0, 0}, {29.999, 0}, {30, 0}, {30.001, 1}, {89, 1}, {90, 2}, {150, 2}, {151, 3}, {210, 4},
                          {6000, 100}};
    for (const Case& c : cases) {
        SetClock(start + SecondsSpan(c.Seconds));
        EXPECT_EQ(HowLongInOfflineMode(), c.Minutes) << c.Seconds << " s";
    }
}

TEST_F(OnlineStateTest, GoingOfflineKeepsTheLastOnlineTime) {
    const TDateTime start = FClock;
    SetOnline(true);
    SetClock(start + MinutesSpan(600));
    SetOnline(false);
    EXPECT_FALSE(IsOnline());
    // The time is that of SetOnline(true), not of going offline, so the 600 minutes spent online
    // count as well.
    EXPECT_EQ(IsOnlineLastTime(), start);
    EXPECT_EQ(HowLongInOfflineMode(), 600);
}

TEST_F(OnlineStateTest, LastOnlineIsSavedAndLoadedAtStartUp) {
    const TDateTime start = FClock;
    SetOnline(true);
    EXPECT_NEAR(static_cast<double>(GetLocalSetingFloat("LastOnline", 0.0L)), start, 1e-9);

    LoadOnlineState();  // as a new start of the server
    // Only the time survives a start; the online flag does not.
    EXPECT_FALSE(IsOnline());
    EXPECT_NEAR(IsOnlineLastTime(), start, 1e-9);
    SetClock(start + MinutesSpan(3));
    EXPECT_EQ(HowLongInOfflineMode(), 3);
}

}  // namespace
