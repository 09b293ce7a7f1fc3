#include "cloud/SyncClasses.h"

#include "cloud/ApiClasses.h"
#include "host/MemoryRelease.h"
#include "host/ServerLog.h"
#include "hostlib/HostLib.h"
#include "platform/StackTrace.h"
#include "protocol/ServerApi.h"
#include "store/Conversions.h"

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

TThreadSync::TThreadSync(std::string aLogin, std::string aAppKey, std::string aDeviceID,
                         std::string aApplicationType, std::string aAppVer)
    : Login(std::move(aLogin)),
      AppKey(std::move(aAppKey)),
      DeviceID(std::move(aDeviceID)),
      ApplicationType(std::move(aApplicationType)),
      AppVer(std::move(aAppVer)) {
    FThread = std::thread([this] { Execute(); });
}

TThreadSync::~TThreadSync() {
    if (FThread.joinable()) FThread.join();
}

void TThreadSync::Execute() {
    TimeStart = Now();
    GetFormServerLog().ShowLog("Spuštěna synchronizace DB", LOG_LEVEL_HIGH);
    try {
        TRestAPI api(Login, AppKey, DeviceID, ApplicationType, AppVer);
        api.DisplayError = false;
        if (api.SynchronizeData()) {
            ServerAPI().SaveLastSynchronize(Now());
            ServerAPI().FirstSynchronize = true;
        }
    } catch (const std::exception& e) {
        LogException("", e);
    }
    GetFormServerLog().ShowLog("Synchronizace DB dokončena (" + TimeToISOStr(Now() - TimeStart) + ")", LOG_LEVEL_HIGH);
    GetMemoryRelease().NoteActivity(TMemoryRelease::TClock::now());
    Finished = true;
}

bool CanRunSync() {
    std::lock_guard<std::mutex> lock(SyncMutex);
    return !CurrentSync || CurrentSync->Finished;
}

void RunSync(const std::string& aLogin, const std::string& aAppKey, const std::string& aDeviceID,
             const std::string& aApplicationType, const std::string& aAppVer) {
    std::lock_guard<std::mutex> lock(SyncMutex);
    CurrentSync.reset();
    CurrentSync = std::make_unique<TThreadSync>(aLogin, aAppKey, aDeviceID, aApplicationType, aAppVer);
}

void FinishSync() {
    std::lock_guard<std::mutex> lock(SyncMutex);
    CurrentSync.reset();
}

bool IsTimeToSynchronize() {
    return Now() - ServerAPI().LastSynchronize.load() > GetTimeMinute(GetMaxTimeToSynchronize());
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
        ServerAPI().CheckOnline();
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
