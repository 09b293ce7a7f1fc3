// Background work: each job runs once and ends by itself. A job has a kind (what it does: "desk
// tickets", "upload tick", ...) and the restaurant it serves (a hash; empty for work that serves
// several restaurants or none). Running jobs can be counted, listed and waited for by kind and
// restaurant; Stop refuses new jobs and joins every thread, so that a clean stop leaves nothing
// running.
//
//   StartJob({DeskJobKind, hash}, [=] { ... });   // store/RestaurantScope.h: in that restaurant's scope
//   Jobs().Wait({DeskJobKind, ""});                    // every desk job of every restaurant has ended
//
// Jobs run on worker threads that stay for the next job: a job goes to an idle worker, and when
// none is idle a new worker is made at once, so a job never waits behind another (jobs may block
// for long: cloud and EET calls, printing, waits for other jobs). A worker idle for IdleLimit ends
// unless no more than KeptIdle workers are idle. A worker's per-thread state outlives each of its
// jobs: what a job sets on its thread (a restaurant scope, a held lock, a log batch) is undone by
// an object of the job when the job ends, whichever way it ends.
//
// The runner knows nothing of the jobs it runs. Jobs are started through StartJob
// (store/RestaurantScope.h), which runs the body inside the restaurant's scope.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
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
    // Idle workers kept however long they idle: enough for the usual mix of a terminal's request,
    // a print job and the timers' work without making a thread for each.
    static constexpr size_t DefaultKeptIdle = 4;
    // How long a worker beyond those idles before it ends: a rush of terminals comes in waves
    // seconds apart, and its workers serve the next wave.
    static constexpr std::chrono::milliseconds DefaultIdleLimit{10000};

    explicit TJobRunner(size_t aKeptIdle = DefaultKeptIdle, std::chrono::milliseconds aIdleLimit = DefaultIdleLimit);
    ~TJobRunner(); // Stop
    TJobRunner(const TJobRunner&) = delete;
    TJobRunner& operator=(const TJobRunner&) = delete;

    // Hands aBody to an idle worker, or to a new one, and returns at once. An exception that leaves
    // aBody is logged and ends the job; the worker goes on. False, with nothing started, when the
    // runner is stopped, when aStart says so or when no thread could be made (logged).
    bool Start(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart = TJobStart::Always);

    // The jobs that run now (started and not yet ended), in the order they started.
    size_t Count(const TJobFilter& aFilter = {}) const;
    std::vector<TJobInfo> List(const TJobFilter& aFilter = {}) const;

    // Waits until no job that matches aFilter runs, jobs started meanwhile included. A job that
    // waits does not wait for itself.
    void Wait(const TJobFilter& aFilter = {});
    // Refuses every new job from now on, waits for all of them and joins every worker (but the
    // caller's own, when a job stops the runner).
    void Stop();

  private:
    struct TRunning {
        TJobInfo Info;
        std::thread::id Thread; // the worker that runs it
    };
    struct TWorker {
        std::thread Thread;
        std::thread::id Id;
        std::condition_variable Wake;
        bool HasJob = false;
        std::list<TRunning>::iterator Job; // while HasJob
        std::function<void()> Body;        // while HasJob, until the worker takes it
        bool Ended = false;                // it left its loop: nothing of it is used any more
    };
    // A worker's life: it runs the job it was made for, then each job handed to it, until it
    // has idled too long or the runner stops.
    void Work(TWorker& aWorker);
    // Runs a job's body, logging what leaves it.
    static void Run(const std::string& aKind, std::function<void()>& aBody);
    bool RunsLocked(const TJobFilter& aFilter) const;
    // Takes the threads of the workers that ended out of the list, to be joined once FMutex is
    // released; FMutex held.
    std::vector<std::thread> TakeEndedLocked();

    const size_t FKeptIdle;
    const std::chrono::milliseconds FIdleLimit;
    mutable std::mutex FMutex;
    std::condition_variable FEnded; // a job or a worker ended
    std::list<TRunning> FRunning;   // in the order they started
    std::list<std::unique_ptr<TWorker>> FWorkers;
    std::vector<TWorker*> FIdle;    // the last to become idle at the back, the first handed a job
    bool FStopped = false;
};

// The process's runner; its destruction stops it.
TJobRunner& Jobs();
