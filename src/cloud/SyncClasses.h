// The full synchronisation run on its own thread, at most one at a time, and the short-lived
// online checks while the cloud is unreachable.
#pragma once

#include "platform/DateTime.h"

#include <atomic>
#include <string>
#include <thread>

class TThreadSync {
public:
    TThreadSync(std::string aLogin, std::string aAppKey, std::string aDeviceID, std::string aApplicationType,
                std::string aAppVer);
    ~TThreadSync();  // waits for the run

    std::atomic<bool> Finished{false};
    TDateTime TimeStart = 0;

private:
    void Execute();

    std::string Login, AppKey, DeviceID, ApplicationType, AppVer;
    std::thread FThread;
};

// No run exists or the last one has finished.
bool CanRunSync();
// Starts a new run (callers ask CanRunSync first).
void RunSync(const std::string& aLogin, const std::string& aAppKey, const std::string& aDeviceID,
             const std::string& aApplicationType, const std::string& aAppVer);
// Waits for the current run and frees it (shutdown).
void FinishSync();

// A full run is due: more than the host library's synchronisation interval since the last one.
bool IsTimeToSynchronize();

// Pings the cloud on a background thread; not waited for, except at shutdown (FinishOnlineChecks).
void StartOnlineCheck();
void FinishOnlineChecks();
