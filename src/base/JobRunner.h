// Background work: each job runs once, on a thread of its own, and ends by itself. A job has a kind
// (what it does: "desk tickets", "upload tick", ...) and the restaurant it serves (a hash; empty
// for work that serves several restaurants or none). Running jobs can be counted, listed and waited
// for by kind and restaurant; Stop refuses new jobs and joins every one, so that a clean stop
// leaves nothing running.
//
//   StartJob({DeskJobKind, hash}, [=] { ... });   // store/RestaurantScope.h: in that restaurant's scope
//   Jobs().Wait({DeskJobKind, ""});                    // every desk job of every restaurant has ended
//
// The runner knows nothing of the jobs it runs. Jobs are started through StartJob
// (store/RestaurantScope.h), which runs the body inside the restaurant's scope.
#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What a job is: its kind and its restaurant.
struct TJobInfo {
    std::string Kind;
    std::string Restaurant;

    bool operator==(const TJobInfo&) const = default;
};

// Which jobs a question is about; an empty member matches every job.
struct TJobFilter {
    std::string Kind;
    std::string Restaurant;

    bool Matches(const TJobInfo& aJob) const;
};

enum class TJobStart {
    Always,
    UnlessRunning, // not while a job of the same kind and restaurant runs (an empty restaurant: of any)
};

class TJobRunner {
  public:
    TJobRunner() = default;
    ~TJobRunner(); // Stop
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    // Starts aBody on a thread of its own and returns at once. An exception that leaves aBody is
    // logged and ends the job. False, with nothing started, when the runner is stopped, when
    // aStart says so or when no thread could be made (logged).
    bool Start(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart = TJobStart::Always);

    // The jobs that run now (started and not yet ended), in the order they started.
    size_t Count(const TJobFilter& aFilter = {}) const;
    std::vector<TJobInfo> List(const TJobFilter& aFilter = {}) const;

    // Waits until no job that matches aFilter runs, jobs started meanwhile included. A job that
    // waits does not wait for itself.
    void Wait(const TJobFilter& aFilter = {});
    // Refuses every new job from now on and waits for all of them.
    void Stop();

  private:
    struct TJob {
        TJobInfo Info;
        std::thread Thread;
        bool Done = false;
    };
    bool RunsLocked(const TJobFilter& aFilter) const;
    // Joins and forgets the jobs that have ended; FMutex held.
    void ReapLocked();

    mutable std::mutex FMutex;
    std::condition_variable FEnded;
    std::list<std::unique_ptr<TJob>> FJobs;
    bool FStopped = false;
};

// The process's runner; its destruction stops it.
TJobRunner& Jobs();
