#include "base/JobRunner.h"

#include "base/ServerLog.h"

#include <algorithm>
#include <exception>

namespace {

// Joins the threads it holds when it goes, after the lock declared below it is released.
struct TJoinAtEnd {
    std::vector<std::thread> Threads;
    ~TJoinAtEnd() {
        for (std::thread& thread : Threads) thread.join();
    }
};

} // namespace

bool TJobFilter::Matches(const TJobInfo& aJob) const {
    return (Kind.empty() || Kind == aJob.Kind) && (Restaurant.empty() || Restaurant == aJob.Restaurant);
}

TJobRunner::TJobRunner(size_t aKeptIdle, std::chrono::milliseconds aIdleLimit)
    : FKeptIdle(aKeptIdle), FIdleLimit(aIdleLimit) {}

TJobRunner::~TJobRunner() {
    Stop();
}

bool TJobRunner::Start(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart) {
    TJoinAtEnd ended;
    std::lock_guard<std::mutex> lock(FMutex);
    ended.Threads = TakeEndedLocked();
    if (FStopped) {
        Log(aJob.Kind + " nebyl spuštěn: server končí");
        return false;
    }
    if (aStart == TJobStart::UnlessRunning && RunsLocked({aJob.Kind, aJob.Restaurant})) return false;
    TWorker* worker = nullptr;
    if (!FIdle.empty()) {
        worker = FIdle.back();
        FIdle.pop_back();
    } else {
        auto made = std::make_unique<TWorker>();
        try {
            // It waits for FMutex, held here, before it looks for its job.
            made->Thread = std::thread([this, own = made.get()] { Work(*own); });
        } catch (const std::exception& e) {
            Log(aJob.Kind + " nebyl spuštěn: " + e.what());
            return false;
        }
        made->Id = made->Thread.get_id();
        worker = made.get();
        FWorkers.push_back(std::move(made));
    }
    worker->Job = FRunning.insert(FRunning.end(), TRunning{std::move(aJob), worker->Id});
    worker->Body = std::move(aBody);
    worker->HasJob = true;
    worker->Wake.notify_one();
    return true;
}

void TJobRunner::Work(TWorker& aWorker) {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        // Idle: it waits for a job or the stop. Past the idle limit it ends when more than the kept
        // number of workers idle, and otherwise waits on without a limit.
        bool limited = true;
        auto idleEnd = std::chrono::steady_clock::now() + FIdleLimit;
        while (!aWorker.HasJob && !FStopped) {
            if (!limited) {
                aWorker.Wake.wait(lock);
            } else if (aWorker.Wake.wait_until(lock, idleEnd) == std::cv_status::timeout && !aWorker.HasJob) {
                if (FIdle.size() > FKeptIdle) break;
                limited = false;
            }
        }
        if (!aWorker.HasJob) {
            std::erase(FIdle, &aWorker);
            aWorker.Ended = true;
            FEnded.notify_all();
            return;
        }
        std::function<void()> body = std::move(aWorker.Body);
        aWorker.Body = nullptr;
        // Only this worker changes or removes its running entry.
        const std::string kind = aWorker.Job->Info.Kind;
        lock.unlock();
        Run(kind, body);
        // What the body holds goes before the job counts as ended: a waiter may close the
        // restaurant files next.
        body = nullptr;
        lock.lock();
        FRunning.erase(aWorker.Job);
        aWorker.HasJob = false;
        FIdle.push_back(&aWorker);
        FEnded.notify_all();
    }
}

void TJobRunner::Run(const std::string& aKind, std::function<void()>& aBody) {
    try {
        aBody();
    } catch (const std::exception& e) {
        Log(aKind + ": " + e.what());
        LogException(aKind + ": ", e);
    } catch (...) {
        Log(aKind + ": neznámá chyba");
    }
}

bool TJobRunner::RunsLocked(const TJobFilter& aFilter) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const TRunning& job : FRunning)
        if (job.Thread != self && aFilter.Matches(job.Info)) return true;
    return false;
}

std::vector<std::thread> TJobRunner::TakeEndedLocked() {
    std::vector<std::thread> ended;
    for (auto it = FWorkers.begin(); it != FWorkers.end();) {
        if ((*it)->Ended) {
            // Its thread has nothing left to do but return.
            ended.push_back(std::move((*it)->Thread));
            it = FWorkers.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

size_t TJobRunner::Count(const TJobFilter& aFilter) const {
    return List(aFilter).size();
}

std::vector<TJobInfo> TJobRunner::List(const TJobFilter& aFilter) const {
    std::vector<TJobInfo> jobs;
    std::lock_guard<std::mutex> lock(FMutex);
    for (const TRunning& job : FRunning)
        if (aFilter.Matches(job.Info)) jobs.push_back(job.Info);
    return jobs;
}

void TJobRunner::Wait(const TJobFilter& aFilter) {
    TJoinAtEnd ended;
    std::unique_lock<std::mutex> lock(FMutex);
    FEnded.wait(lock, [&] { return !RunsLocked(aFilter); });
    ended.Threads = TakeEndedLocked();
}

void TJobRunner::Stop() {
    TJoinAtEnd ended;
    std::unique_lock<std::mutex> lock(FMutex);
    FStopped = true;
    FEnded.wait(lock, [&] { return !RunsLocked({}); });
    // Every idle worker ends now; a job that stops the runner ends its own worker when it returns.
    for (const auto& worker : FWorkers) worker->Wake.notify_one();
    const std::thread::id self = std::this_thread::get_id();
    FEnded.wait(lock, [&] {
        return std::all_of(FWorkers.begin(), FWorkers.end(),
                           [&](const auto& worker) { return worker->Ended || worker->Id == self; });
    });
    ended.Threads = TakeEndedLocked();
}

TJobRunner& Jobs() {
    static TJobRunner runner;
    return runner;
}
