// The full synchronisation run on its own thread, at most one at a time, and the short-lived
// online checks while the cloud is unreachable. One run serves each restaurant it is given, one
// after the other, each in that restaurant's scope with that restaurant's credentials.
#pragma once

#include "base/DateTime.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A restaurant and the terminal credentials a run uses for it.
struct TSyncTarget {
    std::string Hash, Login, AppKey, DeviceID, ApplicationType, AppVer;
};

class TThreadSync {
public:
    explicit TThreadSync(std::vector<TSyncTarget> aTargets);
    ~TThreadSync();  // waits for the run

    std::atomic<bool> Finished{false};
    TDateTime TimeStart = 0;

private:
    void Execute();

    std::vector<TSyncTarget> Targets;
    std::thread FThread;
};

// No run exists or the last one has finished.
bool CanRunSync();
// Starts a new run for these restaurants (callers ask CanRunSync first).
void RunSync(std::vector<TSyncTarget> aTargets);
// Waits for the current run and frees it (shutdown).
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
// Pings the cloud on a background thread; not waited for, except at shutdown (FinishOnlineChecks).
void StartOnlineCheck();
void FinishOnlineChecks();
