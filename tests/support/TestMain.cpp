// Test entry: every test program runs in its own temporary working folder, so that the files the
// server writes into the current folder ("error.log", host logs, "ToBeSend") never collide.
#include "base/JobRunner.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    TTempFolder work("quelmar-test-");
    work.MakeCurrent();
    // Nothing a test does reaches the user's own settings or data folder.
    ::setenv("HOME", work.Path().c_str(), 1);
    ::unsetenv("HOMEPATH");
    ::unsetenv("PROGRAMDATA");
    ::setenv("QUELMAR_INI", work.File("Quelmar.ini").c_str(), 0);
    ::setenv("QUELMAR_REGISTRY", work.File("registry.ini").c_str(), 0);
    const int result = RUN_ALL_TESTS();
    // As the server does before it ends: every job and every worker thread ends while the libraries
    // they used are still there.
    Jobs().Stop();
    return result;
}
