// The full synchronisation run, a background job (base/JobRunner) of which at most one runs at a
// time, and the short-lived online checks while the cloud is unreachable. One run serves each
// restaurant it is given, one after the other, each in that restaurant's scope with that
// restaurant's credentials.
#pragma once

#include "base/DateTime.h"

#include <atomic>
#include <string>
#include <vector>

// The kinds of the two jobs in the runner's lists; both serve no single restaurant.
constexpr const char* SyncRunKind = "synchronisation";
constexpr const char* OnlineCheckKind = "online check";

// A restaurant and the terminal credentials a run uses for it.
struct TSyncTarget {
    std::string Hash, Login, AppKey, DeviceID, ApplicationType, AppVer;
};

// No run is going.
bool CanRunSync();
// Starts a run for these restaurants unless one is going.
void RunSync(std::vector<TSyncTarget> aTargets);
// Waits for the run (shutdown).
void FinishSync();

// When a run last synchronised a restaurant (0: none since the start) and whether one has.
struct TSyncRecord {
    void SaveLastSynchronize(TDateTime aDateTime) { LastSynchronize = aDateTime; }
    // Time since the last run that synchronised; 0 when none has.
    TDateTime HowLongLastSynchronize() const;

    std::atomic<TDateTime> LastSynchronize{0};
    std::atomic<bool> FirstSynchronize{false};
};
TSyncRecord& SyncRecord();

// A full run is due: more than the host library's synchronisation interval since the last one.
bool IsTimeToSynchronize();

// Pings the cloud and records the answer in the online state.
bool CheckOnline();
// Pings the cloud in a job of its own; not waited for, except at shutdown (FinishOnlineChecks).
void StartOnlineCheck();
void FinishOnlineChecks();
