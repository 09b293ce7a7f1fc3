// Copies of the restaurant databases in "<data folder>/backups".
//
// A copy is taken with SQLite's online backup from a connection of its own: it is one consistent
// snapshot of the database even while terminals write, and it does not hold the server's
// connection lock. Each copy is checked with "PRAGMA integrity_check" before older copies of the
// same database are pruned; a copy that fails the check is deleted and nothing is pruned.
//
// File names: "<hash>_<YYYY-MM-DD>_<HH-MM-SS>.db" (local time). The copies of one database are kept
// for the newest "BackupDays" dates on which copies were taken (default 30, at least 1), so a
// server that was switched off for a while still keeps that many days.
#pragma once

#include "base/DateTime.h"

#include <string>
#include <vector>

constexpr int DefaultBackupDays = 30;

// "<data folder>/backups".
std::string BackupFolder();
// The setting "BackupDays"; values below 1 count as 1.
int GetBackupDays();

std::string BackupFileName(const std::string& aHash, TDateTime aTime);
// Splits a copy's file name into the hash and the date "YYYY-MM-DD"; false for any other name.
bool ParseBackupFileName(const std::string& aName, std::string& aHash, std::string& aDate);

// Copies "<data folder>/<hash>.db" into the backup folder, verifies the copy and prunes the older
// copies of that hash. Answers the copy's path, or "" when no good copy was made (logged).
std::string BackupDatabase(const std::string& aHash);
// Every restaurant database in the data folder whose hash has no copy dated today. Answers the
// number of copies made. Run from the server's periodic timer.
int BackupDaily();

// Deletes the copies of aHash except those of the aDays newest dates and the file aKeep (a name
// in the backup folder). Answers how many were deleted.
int PruneBackups(const std::string& aHash, int aDays, const std::string& aKeep = "");
// The file names of the copies of aHash, oldest first.
std::vector<std::string> BackupFilesOf(const std::string& aHash);
