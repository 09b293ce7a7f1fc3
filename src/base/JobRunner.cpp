#include "base/JobRunner.h"

#include "base/ServerLog.h"

#include <exception>

bool TJobFilter::Matches(const TJobInfo& aJob) const {
    return (Kind.empty() || Kind == aJob.Kind) && (Restaurant.empty() || Restaurant == aJob.Restaurant);
}

TJobRunner::~TJobRunner() {
    Stop();
}

bool TJobRunner::Start(TJobInfo aJob, std::function<void()> aBody, TJobStart aStart) {
    std::lock_guard<std::mutex> lock(FMutex);
    ReapLocked();
    if (FStopped) {
        Log(aJob.Kind + " nebyl spuštěn: server končí");
        return false;
    }
    if (aStart == TJobStart::UnlessRunning && RunsLocked({aJob.Kind, aJob.Restaurant})) return false;
    auto job = std::make_unique<TJob>();
    job->Info = std::move(aJob);
    TJob* running = job.get();
    try {
        running->Thread = std::thread([this, running, body = std::move(aBody)]() mutable {
            try {
                body();
            } catch (const std::exception& e) {
                Log(running->Info.Kind + ": " + e.what());
                LogException(running->Info.Kind + ": ", e);
            } catch (...) {
                Log(running->Info.Kind + ": neznámá chyba");
            }
            // What the body holds goes before the job counts as ended: a waiter may close the
            // restaurant files next.
            body = nullptr;
            std::lock_guard<std::mutex> ended(FMutex);
            running->Done = true;
            FEnded.notify_all();
        });
    } catch (const std::exception& e) {
        Log(running->Info.Kind + " nebyl spuštěn: " + e.what());
        return false;
    }
    FJobs.push_back(std::move(job));
    return true;
}

bool TJobRunner::RunsLocked(const TJobFilter& aFilter) const {
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& job : FJobs)
        if (!job->Done && job->Thread.get_id() != self && aFilter.Matches(job->Info)) return true;
    return false;
}

void TJobRunner::ReapLocked() {
    for (auto it = FJobs.begin(); it != FJobs.end();) {
        if ((*it)->Done) {
            // Its thread has nothing left to do but return.
            (*it)->Thread.join();
            it = FJobs.erase(it);
        } else {
            ++it;
        }
    }
}

size_t TJobRunner::Count(const TJobFilter& aFilter) const {
    return List(aFilter).size();
}

std::vector<TJobInfo> TJobRunner::List(const TJobFilter& aFilter) const {
    std::vector<TJobInfo> jobs;
    std::lock_guard<std::mutex> lock(FMutex);
    for (const auto& job : FJobs)
        if (!job->Done && aFilter.Matches(job->Info)) jobs.push_back(job->Info);
    return jobs;
}

void TJobRunner::Wait(const TJobFilter& aFilter) {
    std::unique_lock<std::mutex> lock(FMutex);
    FEnded.wait(lock, [&] { return !RunsLocked(aFilter); });
    ReapLocked();
}

void TJobRunner::Stop() {
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopped = true;
    }
    Wait();
}

TJobRunner& Jobs() {
    static TJobRunner runner;
    return runner;
}
