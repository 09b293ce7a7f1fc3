// systemd's notify protocol (libsystemd): the service reports readiness once its ports listen and
// pings the watchdog from its service thread, so a service thread stuck for longer than the
// unit's WatchdogSec is restarted by systemd. Without NOTIFY_SOCKET (the tray application, a
// terminal) every call does nothing.
#pragma once

// "READY=1".
void NotifyReady();
// Half the watchdog time systemd asked for, in ms; 0 when there is no watchdog.
int WatchdogPingInterval();
// "WATCHDOG=1". For tests, the file named by QUELMAR_TEST_FREEZE_FILE holds the calling thread
// while it exists, as a stuck service thread would be held.
void NotifyWatchdog();
