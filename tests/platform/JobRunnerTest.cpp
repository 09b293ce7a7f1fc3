#include "base/JobRunner.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// A gate the jobs of a test wait at until the test opens it.
class TGate {
  public:
    void Pass() {
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return FOpen; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }

  private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
};

} // namespace

TEST(JobRunner, RunningJobsAreCountedAndListedByKindAndRestaurantUntilTheyEnd) {
    TGate gate;  // outlives the runner, whose end joins the jobs waiting at it
    TJobRunner runner;
    const std::vector<TJobInfo> started = {
        {"print", "u-lipy"}, {"upload", "u-lipy"}, {"print", "na-rohu"}, {"sync", ""}};
    for (const TJobInfo& job : started)
        ASSERT_TRUE(runner.Start(job, [&gate] { gate.Pass(); }));

    EXPECT_EQ(runner.List(), started);
    struct TCase {
        TJobFilter Filter;
        std::vector<TJobInfo> Listed;
    };
    const std::vector<TCase> cases = {
        {{"print", ""}, {{"print", "u-lipy"}, {"print", "na-rohu"}}},
        {{"", "u-lipy"}, {{"print", "u-lipy"}, {"upload", "u-lipy"}}},
        {{"print", "na-rohu"}, {{"print", "na-rohu"}}},
        {{"sync", ""}, {{"sync", ""}}},
        {{"closure", ""}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Filter.Kind + "/" + c.Filter.Restaurant);
        EXPECT_EQ(runner.List(c.Filter), c.Listed);
        EXPECT_EQ(runner.Count(c.Filter), c.Listed.size());
    }

    gate.Open();
    runner.Wait();
    EXPECT_EQ(runner.Count(), 0u);
    EXPECT_TRUE(runner.List().empty());
}

TEST(JobRunner, UnlessRunningStartsNoSecondJobOfTheSameKindAndRestaurant) {
    TGate gate;  // outlives the runner, whose end joins the jobs waiting at it
    TJobRunner runner;
    std::atomic<int> ran{0};
    auto body = [&] {
        gate.Pass();
        ++ran;
    };
    ASSERT_TRUE(runner.Start({"certificate", "u-lipy"}, body, TJobStart::UnlessRunning));
    ASSERT_TRUE(runner.Start({"sync", ""}, body, TJobStart::UnlessRunning));
    struct TCase {
        TJobInfo Job;
        bool Starts;
    };
    const std::vector<TCase> cases = {
        {{"certificate", "u-lipy"}, false}, // the same restaurant's is running
        {{"certificate", "na-rohu"}, true}, // another restaurant's is not
        {{"sync", ""}, false},              // no restaurant: one of the kind at a time
        {{"print", "u-lipy"}, true},        // another kind
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Job.Kind + "/" + c.Job.Restaurant);
        EXPECT_EQ(runner.Start(c.Job, body, TJobStart::UnlessRunning), c.Starts);
    }
    // Always starts whatever runs.
    EXPECT_TRUE(runner.Start({"sync", ""}, body));
    gate.Open();
    runner.Wait();
    EXPECT_EQ(ran, 5);
    // Once the first has ended, the next one starts.
    EXPECT_TRUE(runner.Start(
        {"certificate", "u-lipy"}, [] {}, TJobStart::UnlessRunning));
}

TEST(JobRunner, WaitCoversJobsStartedMeanwhileAndAJobNeverWaitsForItself) {
    TJobRunner runner;
    std::atomic<bool> childEnded{false};
    std::atomic<bool> parentSawChildEnd{false};
    ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [&] {
        // A job that starts another of its kind and waits for the kind waits for the other only.
        runner.Start({"print", "u-lipy"}, [&] { childEnded = true; });
        runner.Wait({"print", ""});
        parentSawChildEnd = childEnded.load();
    }));
    runner.Wait({"print", ""});
    EXPECT_TRUE(parentSawChildEnd);
    EXPECT_EQ(runner.Count(), 0u);
}

TEST(JobRunner, WaitForOneKindLeavesTheOthersRunning) {
    TGate gate;  // outlives the runner, whose end joins the jobs waiting at it
    TJobRunner runner;
    ASSERT_TRUE(runner.Start({"sync", ""}, [&gate] { gate.Pass(); }));
    ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [] {}));
    runner.Wait({"print", ""});
    EXPECT_EQ(runner.List(), (std::vector<TJobInfo>{{"sync", ""}}));
    gate.Open();
}

TEST(JobRunner, WhatAJobHoldsIsReleasedBeforeWaitReturns) {
    TJobRunner runner;
    auto held = std::make_shared<int>(7);
    ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [held] { EXPECT_EQ(*held, 7); }));
    runner.Wait();
    EXPECT_EQ(held.use_count(), 1);
}

TEST(JobRunner, AJobThatThrowsEndsLoggedAndTheRunnerGoesOn) {
    const std::filesystem::path before = std::filesystem::current_path();
    {
        TTempFolder dir;
        dir.MakeCurrent();
        TJobRunner runner;
        ASSERT_TRUE(runner.Start({"upload", "u-lipy"}, [] { throw std::runtime_error("cloud fell over"); }));
        runner.Wait();
        EXPECT_EQ(runner.Count(), 0u);
        EXPECT_NE(ReadFileText("error.log").find("cloud fell over"), std::string::npos);
        std::atomic<bool> ran{false};
        ASSERT_TRUE(runner.Start({"upload", "u-lipy"}, [&ran] { ran = true; }));
        runner.Wait();
        EXPECT_TRUE(ran);
        std::filesystem::current_path(before);
    }
}

TEST(JobRunner, StopJoinsEveryJobAndRefusesNewOnes) {
    TGate gate;  // outlives the runner, whose end joins the jobs waiting at it
    TJobRunner runner;
    std::atomic<bool> stopReturned{false};
    std::atomic<int> endedBeforeStopReturned{0};
    for (const char* restaurant : {"u-lipy", "na-rohu"})
        ASSERT_TRUE(runner.Start({"print", restaurant}, [&] {
            gate.Pass();
            if (!stopReturned) ++endedBeforeStopReturned;
        }));
    std::thread stopper([&] {
        runner.Stop();
        stopReturned = true;
    });
    // New jobs are refused once the stop has begun, while the running ones still wait.
    while (runner.Start({"probe", ""}, [] {}))
        runner.Wait({"probe", ""});
    EXPECT_EQ(runner.Count({"print", ""}), 2u);
    gate.Open();
    stopper.join();
    EXPECT_EQ(endedBeforeStopReturned, 2);
    EXPECT_EQ(runner.Count(), 0u);
    bool ran = false;
    EXPECT_FALSE(runner.Start({"print", "u-lipy"}, [&ran] { ran = true; }));
    EXPECT_FALSE(ran);
}
