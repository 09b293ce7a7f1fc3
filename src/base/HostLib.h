// The host library's six operations.
#pragma once

#include <functional>
#include <string>

// Appends aText as one line to the host log file "Quelmar_<yyyy>-<m>.log" in the current folder.
// Accepts concurrent calls and never fails.
void SaveLog(const std::string& aText);

// While one lives, the lines this thread logs are kept and written together, in their order, when
// it ends (and whenever they reach 64 KiB or the month's file changes): a desk round makes about a
// hundred lines, and one write costs about what each line would. Each line keeps the time it was
// logged; lines of other threads are written as they come, before the batch's. A batch inside a
// batch joins it. A process killed meanwhile loses the lines kept.
class THostLogBatch {
public:
    THostLogBatch();
    ~THostLogBatch();
    THostLogBatch(const THostLogBatch&) = delete;
    THostLogBatch& operator=(const THostLogBatch&) = delete;
};

// Shows an error message to the operator. Headless it becomes a log line; the windows install
// a handler that shows a dialog.
void Chyba(const std::string& aMessage);
void SetChybaHandler(std::function<void(const std::string&)> aHandler);

// Minutes the server may stay offline and still serve terminals ("MaxTimeInOfflineMode", default 2880).
int GetMaxTimeInOfflineMode();
// Minutes after which a full synchronisation is due ("MaxTimeToSynchronize", default 60, kept in 1..1439).
int GetMaxTimeToSynchronize();
// The TCP port when "Port" is absent: 3330.
int GetDefaultLocalAPIPort();
// The first non-loopback IPv4 address of this host, or "127.0.0.1" when there is none.
std::string GetIPAddress();

// Name of the host log file for the current month.
std::string HostLogFileName();
