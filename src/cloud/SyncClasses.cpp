/*
 * Runs the database synchronisation and the online checks as jobs and keeps the time of the last
 * success. RunSync hands its targets to a job that serves them in turn, and the waiting functions
 * find a job by its kind with an empty second key. The job writes the shared record while other
 * threads may read it, so its members are atomic.
 */
#include "cloud/SyncClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/MemoryRelease.h"
#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "cloud/ApiClasses.h"
#include "store/RestaurantScope.h"

namespace {

void Synchronize(const std::vector<TSyncTarget>& aTargets) {
    const TDateTime timeStart = Now();
    GetFormServerLog().ShowLog("Spuštěna synchronizace DB", LOG_LEVEL_HIGH);
    bool synchronized = false;
    for (const TSyncTarget& target : aTargets) {
        // The try stands inside the loop, so a restaurant that throws is logged and the next one
        // is still served.
        try {
            TRestaurantScope scope(target.Hash);
            TRestAPI api(target.Login, target.AppKey, target.DeviceID, target.ApplicationType, target.AppVer);
            api.DisplayError = false;
            if (api.SynchronizeData()) synchronized = true;
        } catch (const std::exception& e) {
            LogException("", e);
        }
    }
    // One synchronised restaurant is enough to move the time; when none succeeds the old time
    // stays and a due run remains due.
    if (synchronized) {
        SyncRecord().SaveLastSynchronize(Now());
        SyncRecord().FirstSynchronize = true;
    }
    GetFormServerLog().ShowLog("Synchronizace DB dokončena (" + TimeToISOStr(Now() - timeStart) + ")", LOG_LEVEL_HIGH);
    GetMemoryRelease().NoteActivity(TMemoryRelease::TClock::now());
}

}  // namespace

bool CanRunSync() {
    return Jobs().Count({SyncRunKind, ""}) == 0;
}

void RunSync(std::vector<TSyncTarget> aTargets) {
    StartJob({SyncRunKind, ""}, [targets = std::move(aTargets)] { Synchronize(targets); },
             TJobStart::UnlessRunning);
}

void FinishSync() {
    Jobs().Wait({SyncRunKind, ""});
}

TDateTime TSyncRecord::HowLongLastSynchronize() const {
    // Read once, as a running job may store a new time between the test and the subtraction.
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
    // Before the first success LastSynchronize is 0, so the difference is Now() itself.
    return Now() - SyncRecord().LastSynchronize.load() > GetTimeMinute(GetMaxTimeToSynchronize());
}

void StartOnlineCheck() {
    StartJob({OnlineCheckKind, ""}, [] { CheckOnline(); });
}

void FinishOnlineChecks() {
    Jobs().Wait({OnlineCheckKind, ""});
}
