// Freed memory goes back to the system once, after the server has been quiet for a while.
#include "base/MemoryRelease.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(MemoryRelease, TrimsOnceAfterTheQuietTimeFollowingActivity) {
    TMemoryRelease release;
    const auto t0 = TMemoryRelease::TClock::now();
    EXPECT_FALSE(release.Tick(t0 + 10s));  // nothing ran: nothing to hand back

    release.NoteActivity(t0);
    EXPECT_FALSE(release.Tick(t0 + 1s));
    EXPECT_FALSE(release.Tick(t0 + TMemoryRelease::QuietTime - 1ms));
    EXPECT_TRUE(release.Tick(t0 + TMemoryRelease::QuietTime));
    EXPECT_FALSE(release.Tick(t0 + 20s));  // once per quiet spell
}

TEST(MemoryRelease, ActivityDuringTheQuietTimePostponesTheTrim) {
    TMemoryRelease release;
    const auto t0 = TMemoryRelease::TClock::now();
    release.NoteActivity(t0);
    release.NoteActivity(t0 + 2s);
    EXPECT_FALSE(release.Tick(t0 + 4s));
    EXPECT_TRUE(release.Tick(t0 + 2s + TMemoryRelease::QuietTime));
}

}  // namespace
