// Whether the cloud is reachable, and since when it has not been. One process-wide state; each
// value is read and written as a whole, from any thread, without a lock.
#pragma once

#include "base/DateTime.h"

// Start-up state: offline, last-online time from the setting "LastOnline" (0 when absent).
// Runs by itself on first use; calling it again reloads.
void LoadOnlineState();

// Sets the online flag; true also stamps the last-online time with now and saves it in "LastOnline".
void SetOnline(bool aOnline);
bool IsOnline();
// When a cloud call last completed; not above 1000 when never.
TDateTime IsOnlineLastTime();
// Whole minutes from the last-online time to now, a half minute going to the even neighbour.
// Never online gives the largest Integer.
int HowLongInOfflineMode();
