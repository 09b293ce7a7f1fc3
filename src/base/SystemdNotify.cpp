/*
 * Reports readiness and watchdog pings to systemd; the caller repeats NotifyWatchdog at the
 * interval WatchdogPingInterval gives.
 */
#include "base/SystemdNotify.h"

#include "base/Paths.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

void NotifyReady() {
    sd_notify(0, "READY=1");
}

int WatchdogPingInterval() {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return 0;
    // Microseconds to half in milliseconds: 30000000 gives 15000. The minimum of 1 keeps a tiny
    // limit from reading as no watchdog.
    return static_cast<int>(std::max<uint64_t>(usec / 2000, 1));
}

void NotifyWatchdog() {
    const std::string freeze = EnvValue("QUELMAR_TEST_FREEZE_FILE");
    std::error_code ec;
    while (!freeze.empty() && std::filesystem::exists(freeze, ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sd_notify(0, "WATCHDOG=1");
}
