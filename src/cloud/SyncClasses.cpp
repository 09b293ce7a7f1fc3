#include "cloud/SyncClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/MemoryRelease.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/ApiClasses.h"
#include "store/RestaurantScope.h"

#include <list>
#include <memory>
#include <mutex>

namespace {

std::mutex SyncMutex;
std::unique_ptr<TThreadSync> CurrentSync;

struct TOnlineCheck {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done = std::make_shared<std::atomic<bool>>(false);
};
std::mutex ChecksMutex;
std::list<TOnlineCheck> OnlineChecks;

}  // namespace

TThreadSync::TThreadSync(std::vector<TSyncTarget> aTargets) : Targets(std::move(aTargets)) {
    FThread = std::thread([this] { Execute(); });
}

TThreadSync::~TThreadSync() {
    if (FThread.joinable()) FThread.join();
}

void TThreadSync::Execute() {
    TimeStart = Now();
    GetFormServerLog().ShowLog("Spuštěna synchronizace DB", LOG_LEVEL_HIGH);
    bool synchronized = false;
    for (const TSyncTarget& target : Targets) {
        try {
            TRestaurantScope scope(target.Hash);
            TRestAPI api(target.Login, target.AppKey, target.DeviceID, target.ApplicationType, target.AppVer);
            api.DisplayError = false;
            if (api.SynchronizeData()) synchronized = true;
        } catch (const std::exception& e) {
            LogException("", e);
        }
    }
    if (synchronized) {
        SyncRecord().SaveLastSynchronize(Now());
        SyncRecord().FirstSynchronize = true;
    }
    GetFormServerLog().ShowLog("Synchronizace DB dokončena (" + TimeToISOStr(Now() - TimeStart) + ")", LOG_LEVEL_HIGH);
    GetMemoryRelease().NoteActivity(TMemoryRelease::TClock::now());
    Finished = true;
}

bool CanRunSync() {
    std::lock_guard<std::mutex> lock(SyncMutex);
    return !CurrentSync || CurrentSync->Finished;
}

void RunSync(std::vector<TSyncTarget> aTargets) {
    std::lock_guard<std::mutex> lock(SyncMutex);
    CurrentSync.reset();
    CurrentSync = std::make_unique<TThreadSync>(std::move(aTargets));
}

void FinishSync() {
    std::lock_guard<std::mutex> lock(SyncMutex);
    CurrentSync.reset();
}

TDateTime TSyncRecord::HowLongLastSynchronize() const {
    TDateTime last = LastSynchronize;
    return IsDateTimeSet(last) ? Now() - last : 0;
}

TSyncRecord& SyncRecord() {
    static TSyncRecord record;
    return record;
}

bool CheckOnline() {
    TRestAPI api;
    bool online = api.CheckOnline();
    SetOnline(online);
    return online;
}

bool IsTimeToSynchronize() {
    return Now() - SyncRecord().LastSynchronize.load() > GetTimeMinute(GetMaxTimeToSynchronize());
}

void StartOnlineCheck() {
    std::lock_guard<std::mutex> lock(ChecksMutex);
    // Collect the checks that have ended.
    for (auto it = OnlineChecks.begin(); it != OnlineChecks.end();) {
        if (*it->Done) {
            it->Thread.join();
            it = OnlineChecks.erase(it);
        } else {
            ++it;
        }
    }
    TOnlineCheck check;
    check.Thread = std::thread([done = check.Done] {
        CheckOnline();
        *done = true;
    });
    OnlineChecks.push_back(std::move(check));
}

void FinishOnlineChecks() {
    std::list<TOnlineCheck> checks;
    {
        std::lock_guard<std::mutex> lock(ChecksMutex);
        checks.swap(OnlineChecks);
    }
    for (auto& c : checks)
        if (c.Thread.joinable()) c.Thread.join();
}
