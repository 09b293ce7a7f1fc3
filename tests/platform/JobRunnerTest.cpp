#include "base/JobRunner.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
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

// A meeting of jobs: each that arrives waits until all have arrived (or the test gives up). Jobs
// queued behind others that wait here would never arrive.
class TMeeting {
  public:
    explicit TMeeting(size_t aExpected) : FExpected(aExpected) {}
    void Arrive() {
        std::unique_lock<std::mutex> lock(FMutex);
        ++FArrived;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FArrived >= FExpected || FGivenUp; });
    }
    // Whether all arrived; waits at most a minute (a guard against a test that hangs), then lets
    // those that arrived go.
    bool AllArrive() {
        std::unique_lock<std::mutex> lock(FMutex);
        const bool all = FChanged.wait_for(lock, std::chrono::minutes(1), [this] { return FArrived >= FExpected; });
        FGivenUp = true;
        FChanged.notify_all();
        return all;
    }

  private:
    const size_t FExpected;
    std::mutex FMutex;
    std::condition_variable FChanged;
    size_t FArrived = 0;
    bool FGivenUp = false;
};

// The kernel's id of the calling thread, as /proc/self/task lists it.
pid_t TaskId() {
    return ::gettid();
}

bool TaskAlive(pid_t aTask) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(aTask));
}

size_t AliveCount(const std::vector<pid_t>& aTasks) {
    return static_cast<size_t>(std::count_if(aTasks.begin(), aTasks.end(), TaskAlive));
}

// A thread that has been joined may stay listed for a moment while the kernel lets it go: waits
// until at most aAlive of aTasks are listed (giving up after a minute) and answers how many are.
size_t AliveCountSettled(const std::vector<pid_t>& aTasks, size_t aAlive) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (AliveCount(aTasks) > aAlive && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return AliveCount(aTasks);
}

size_t ProcessThreads() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Runs aCount jobs at once on aRunner, each waiting until all have started; answers their tasks.
std::vector<pid_t> RunTogether(TJobRunner& aRunner, size_t aCount) {
    TMeeting meeting(aCount);
    std::mutex mutex;
    std::vector<pid_t> tasks;
    for (size_t i = 0; i < aCount; ++i)
        EXPECT_TRUE(aRunner.Start({"print", "u-lipy"}, [&] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                tasks.push_back(TaskId());
            }
            meeting.Arrive();
        }));
    EXPECT_TRUE(meeting.AllArrive());
    aRunner.Wait();
    return tasks;
}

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

// Workers stay for the next job: a job started while a worker idles runs on it, and a job that
// throws leaves its worker to the next one.
TEST(JobRunner, JobsOneAfterAnotherRunOnOneWorkerWhateverTheFormerDid) {
    const std::filesystem::path before = std::filesystem::current_path();
    {
        TTempFolder dir;
        dir.MakeCurrent();
        TJobRunner runner;
        struct TCase {
            const char* Name;
            std::function<void()> Body;
            const char* Logged; // in error.log; nullptr for nothing
        };
        const std::vector<TCase> cases = {
            {"returns", [] {}, nullptr},
            {"throws an exception", [] { throw std::runtime_error("printer caught fire"); }, "printer caught fire"},
            {"throws something else", [] { throw 42; }, nullptr},
            {"returns again", [] {}, nullptr},
        };
        std::set<pid_t> tasks;
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [&tasks, &c] {
                tasks.insert(TaskId());
                c.Body();
            }));
            runner.Wait();
            EXPECT_EQ(runner.Count(), 0u);
            if (c.Logged) EXPECT_NE(ReadFileText("error.log").find(c.Logged), std::string::npos);
            std::atomic<bool> ran{false};
            ASSERT_TRUE(runner.Start({"upload", "na-rohu"}, [&] {
                tasks.insert(TaskId());
                ran = true;
            }));
            runner.Wait();
            EXPECT_TRUE(ran);
        }
        EXPECT_EQ(tasks.size(), 1u);
        std::filesystem::current_path(before);
    }
}

// No job waits behind another: with every idle worker taken, the next job gets a new one at once.
TEST(JobRunner, ManyBlockingJobsAllRunAtOnceOnIdleAndNewWorkers) {
    TJobRunner runner(2, std::chrono::hours(1));  // the warm workers idle on
    const std::vector<pid_t> warm = RunTogether(runner, 3);
    ASSERT_EQ(warm.size(), 3u);
    const std::vector<pid_t> rush = RunTogether(runner, 16);
    const std::set<pid_t> rushTasks(rush.begin(), rush.end());
    EXPECT_EQ(rushTasks.size(), 16u);
    for (pid_t task : warm) EXPECT_EQ(rushTasks.count(task), 1u) << "an idle worker was left out";
}

// A job that starts jobs of its own kind and waits for the kind waits for them, never for itself,
// and none of them waits for a free worker; so on workers that ran jobs of the kind before.
TEST(JobRunner, AJobThatStartsJobsOfItsKindAndWaitsForThemEndsOnReusedWorkers) {
    constexpr size_t Children = 4;
    TJobRunner runner(Children + 1);
    std::set<pid_t> firstRound;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::mutex mutex;
        std::set<pid_t> tasks;
        const auto noteTask = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            tasks.insert(TaskId());
        };
        std::atomic<size_t> childrenEnded{0};
        size_t seenByParent = 0;
        ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [&] {
            noteTask();
            TMeeting meeting(Children);
            for (size_t i = 0; i < Children; ++i)
                EXPECT_TRUE(runner.Start({"print", "u-lipy"}, [&] {
                    noteTask();
                    meeting.Arrive();
                    ++childrenEnded;
                }));
            EXPECT_TRUE(meeting.AllArrive());
            runner.Wait({"print", ""});
            seenByParent = childrenEnded;
        }));
        runner.Wait({"print", ""});
        EXPECT_EQ(seenByParent, Children);
        EXPECT_EQ(tasks.size(), Children + 1);
        EXPECT_EQ(runner.Count(), 0u);
        if (round == 0) firstRound = tasks;
        else EXPECT_EQ(tasks, firstRound) << "the second round ran on the first one's workers";
    }
}

// A worker that ran a job of one kind and now runs another counts, lists and blocks as the job it
// runs now; idle workers count as nothing.
TEST(JobRunner, CountListWaitAndUnlessRunningSeeTheJobsOfNowOnReusedWorkers) {
    TGate gate;  // outlives the runner, whose end joins the jobs waiting at it
    TJobRunner runner;
    std::set<pid_t> firstTasks;
    std::mutex mutex;
    const auto noteTask = [&](std::set<pid_t>& aTasks) {
        std::lock_guard<std::mutex> lock(mutex);
        aTasks.insert(TaskId());
    };
    {
        TGate first;
        ASSERT_TRUE(runner.Start({"sync", ""}, [&] { noteTask(firstTasks); first.Pass(); }));
        ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [&] { noteTask(firstTasks); first.Pass(); }));
        first.Open();
        runner.Wait();
    }
    EXPECT_EQ(runner.Count(), 0u);
    EXPECT_TRUE(runner.List().empty());

    std::set<pid_t> secondTasks;
    ASSERT_TRUE(runner.Start({"upload", "na-rohu"}, [&] { noteTask(secondTasks); gate.Pass(); }));
    ASSERT_TRUE(runner.Start({"certificate", "u-lipy"}, [&] { noteTask(secondTasks); gate.Pass(); }));
    EXPECT_EQ(runner.List(), (std::vector<TJobInfo>{{"upload", "na-rohu"}, {"certificate", "u-lipy"}}));
    EXPECT_EQ(runner.Count({"", "u-lipy"}), 1u);
    // The workers that ran them no longer run the first jobs.
    runner.Wait({"sync", ""});
    runner.Wait({"print", ""});
    EXPECT_TRUE(runner.Start({"sync", ""}, [] {}, TJobStart::UnlessRunning));
    EXPECT_FALSE(runner.Start({"upload", "na-rohu"}, [] {}, TJobStart::UnlessRunning));
    runner.Wait({"sync", ""});
    EXPECT_EQ(runner.Count(), 2u);
    gate.Open();
    runner.Wait();
    EXPECT_EQ(runner.Count(), 0u);
    EXPECT_EQ(secondTasks, firstTasks);
}

// Idle workers stay, so their threads are listed until the stop, which joins every one of them.
TEST(JobRunner, StopEndsEveryIdleWorkerThread) {
    const size_t threadsBefore = ProcessThreads();
    TJobRunner runner(5);
    const std::vector<pid_t> tasks = RunTogether(runner, 5);
    ASSERT_EQ(tasks.size(), 5u);
    EXPECT_EQ(AliveCount(tasks), 5u);
    EXPECT_EQ(runner.Count(), 0u);
    runner.Stop();
    EXPECT_EQ(AliveCountSettled(tasks, 0), 0u);
    EXPECT_LE(ProcessThreads(), threadsBefore);
}

// Past the idle limit a worker ends unless no more than the kept number idle; the ones kept serve
// the next jobs.
TEST(JobRunner, WorkersBeyondTheKeptOnesEndOnceIdle) {
    TJobRunner runner(1, std::chrono::milliseconds(0));
    const std::vector<pid_t> tasks = RunTogether(runner, 3);
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(AliveCountSettled(tasks, 1), 1u);
    pid_t ranOn = 0;
    ASSERT_TRUE(runner.Start({"print", "u-lipy"}, [&ranOn] { ranOn = TaskId(); }));
    runner.Wait();
    EXPECT_TRUE(TaskAlive(ranOn));
    EXPECT_NE(std::find(tasks.begin(), tasks.end(), ranOn), tasks.end());
    runner.Stop();
    EXPECT_EQ(AliveCountSettled(tasks, 0), 0u);
}
