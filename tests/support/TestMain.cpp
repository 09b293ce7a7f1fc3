// Test entry: every test program runs in its own temporary working folder, so that the files the
// server writes into the current folder ("error.log", host logs, "ToBeSend") never collide.
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    TTempFolder work("quelmar-test-");
    work.MakeCurrent();
    return RUN_ALL_TESTS();
}
