/*
 * Holds the online flag and the last-online time in two atomics and keeps the time across restarts
 * in the local settings. Every reader and SetOnline first pass EnsureLoaded, so the saved time is
 * in place before it is used or replaced.
 */
#include "base/OnlineState.h"

#include "base/Settings.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

const char* const LastOnlineKey = "LastOnline";

std::atomic<bool> ServerOnline{false};
std::atomic<TDateTime> ServerOnlineLastTime{0};
std::once_flag Loaded;

void ReadLastOnline() {
    ServerOnline = false;
    ServerOnlineLastTime = static_cast<TDateTime>(GetLocalSetingFloat(LastOnlineKey, 0.0L));
}

void EnsureLoaded() { std::call_once(Loaded, ReadLastOnline); }

}  // namespace

void LoadOnlineState() {
    // Uses up the once flag, or a later first use would load again and overwrite what SetOnline
    // has set.
    std::call_once(Loaded, [] {});
    ReadLastOnline();
}

void SetOnline(bool aOnline) {
    EnsureLoaded();
    if (aOnline) {
        TDateTime now = Now();
        ServerOnlineLastTime = now;
        SetLocalSeting(LastOnlineKey, static_cast<long double>(now));
    }
    ServerOnline = aOnline;
}

bool IsOnline() {
    EnsureLoaded();
    return ServerOnline;
}

TDateTime IsOnlineLastTime() {
    EnsureLoaded();
    return ServerOnlineLastTime;
}

int HowLongInOfflineMode() {
    EnsureLoaded();
    TDateTime last = ServerOnlineLastTime;
    if (!IsDateTimeSet(last)) return INT_MAX;
    // Counted in whole milliseconds first, so that a half minute is exactly half and rounds to even.
    double msecs = std::round((Now() - last) * MSecsPerDay);
    double minutes = std::nearbyint(msecs / 60000.0);  // the default rounding mode: half to even
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    if (minutes >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (minutes <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(minutes);
}
