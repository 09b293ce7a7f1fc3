/*
 * Makes verified copies of the restaurant databases and deletes old ones. A copy is written under
 * a temporary name, checked for integrity, renamed to its dated name and followed by pruning of
 * that database's older copies. The dated file names are the only record of what exists: the daily
 * run parses them to see which databases have no copy for today. One mutex serialises the copying
 * and also guards the table of recent failures.
 */
#include "store/Backups.h"

#include "base/Paths.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "store/DataFolder.h"
#include "store/DBClasses.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// One copy at a time: the daily run and a shift closing may meet.
std::mutex BackupMutex;

// A database whose copy failed is tried again by the daily run after this many minutes.
constexpr double DailyRetryMinutes = 60;
// Hash to the start time of its last failed daily attempt. Guarded by BackupMutex and held only in
// memory, so a restart allows an immediate retry.
std::map<std::string, TDateTime> FailedDaily;

// "_YYYY-MM-DD_HH-MM-SS.db"
constexpr size_t StampLength = 23;
constexpr int BackupBusyTimeoutMs = 2000;
// With the 100 ms pause after each busy attempt, the pauses alone add up to 5 seconds before the
// copy gives up.
constexpr int StepAttempts = 50;

// Owns one connection. SQLite usually hands out a handle even when opening fails, so the
// destructor releases it on that path too. Don't copy an instance: both would close the same
// handle.
class TSqliteHandle {
  public:
    ~TSqliteHandle() {
        if (Db) sqlite3_close_v2(Db);
    }
    sqlite3* Db = nullptr;
};

// A null handle after a failed open means SQLite could not allocate the connection, so there is no
// object to ask for a message.
std::string ErrorText(sqlite3* aDb) {
    return aDb ? sqlite3_errmsg(aDb) : "out of memory";
}

void Open(TSqliteHandle& aHandle, const std::string& aFile, int aFlags) {
    if (sqlite3_open_v2(aFile.c_str(), &aHandle.Db, aFlags, nullptr) != SQLITE_OK)
        throw std::runtime_error(aFile + ": " + ErrorText(aHandle.Db));
    sqlite3_busy_timeout(aHandle.Db, BackupBusyTimeoutMs);
}

void Exec(sqlite3* aDb, const char* aSQL) {
    if (sqlite3_exec(aDb, aSQL, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(aSQL) + ": " + ErrorText(aDb));
}

// Copies the database aSource into the new file aTarget in one backup step, so the whole copy is
// read in one read transaction: one snapshot, while other connections go on writing (WAL).
void CopyDatabase(const std::string& aSource, const std::string& aTarget) {
    TSqliteHandle source, target;
    Open(source, aSource, SQLITE_OPEN_READWRITE); // an absent file is an error, not a new database
    Open(target, aTarget, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(target.Db, "main", source.Db, "main");
    if (!backup) throw std::runtime_error(ErrorText(target.Db));
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < StepAttempts; ++attempt) {
        // -1 asks for all remaining pages. Only a busy or locked result is worth repeating;
        // success and other errors leave the loop, and a database still busy after the last
        // attempt is reported below.
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Finished before rc is judged, so the backup object is released on failure too and both
    // connections can close.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw std::runtime_error(std::string(sqlite3_errstr(rc)) + " (" + ErrorText(target.Db) + ")");
    // The copy stands alone: a plain rollback-journal file without a log beside it.
    Exec(target.Db, "PRAGMA journal_mode = DELETE");
}

// "ok", or the first problem the check reports.
std::string IntegrityCheck(const std::string& aFile) {
    TSqliteHandle db;
    Open(db, aFile, SQLITE_OPEN_READONLY);
    sqlite3_stmt* statement = nullptr;
    // A failed prepare is answered as text, while a failed open throws; the caller treats both as
    // a failed check.
    if (sqlite3_prepare_v2(db.Db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
        return ErrorText(db.Db);
    std::string first;
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        // A damaged file can give many rows. Only the first is kept, but counting goes on because
        // a sound file gives exactly one.
        if (rows++ == 0) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            first = text ? reinterpret_cast<const char*>(text) : "";
        }
    }
    if (rc != SQLITE_DONE) first = ErrorText(db.Db);
    sqlite3_finalize(statement);
    if (rc == SQLITE_DONE && rows == 1 && first == "ok") return "ok";
    return first.empty() ? "integrity_check answered nothing" : first;
}

// Does no bounds check: the caller must ensure that aFrom + aCount lies within the text.
bool AllDigits(const std::string& aText, size_t aFrom, size_t aCount) {
    for (size_t i = aFrom; i < aFrom + aCount; ++i)
        if (aText[i] < '0' || aText[i] > '9') return false;
    return true;
}

void LogFailure(const std::string& aHash, const std::string& aReason) {
    const std::string text = "Záloha databáze " + aHash + " se nezdařila: " + aReason;
    Log(text);
    SaveErrorLog(text);
}

// The copies in the backup folder: hash -> dates.
std::map<std::string, std::set<std::string>> BackupDates(const std::string& aFolder) {
    std::map<std::string, std::set<std::string>> dates;
    // A folder that doesn't exist yet sets the error code and gives an empty map, which makes
    // every database due.
    std::error_code ec;
    for (fs::directory_iterator it(aFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string hash, date;
        if (ParseBackupFileName(it->path().filename().string(), hash, date)) dates[hash].insert(date);
    }
    return dates;
}

} // namespace

std::string BackupFolder() {
    return JoinPath(GetDataFolder(), "backups");
}

int GetBackupDays() {
    // At least 1, so a setting of 0 or less cannot make pruning drop every date.
    return std::max(1, GetLocalSeting("BackupDays", DefaultBackupDays));
}

// Hash "abc" at 2024-03-05 14:07:09 gives "abc_2024-03-05_14-07-09.db". The colons are replaced
// because Windows file names cannot hold them. ParseBackupFileName relies on this exact shape.
std::string BackupFileName(const std::string& aHash, TDateTime aTime) {
    std::string stamp = DateTimeToISOStr(aTime); // "YYYY-MM-DD HH:MM:SS"
    std::replace(stamp.begin(), stamp.end(), ' ', '_');
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return aHash + "_" + stamp + ".db";
}

bool ParseBackupFileName(const std::string& aName, std::string& aHash, std::string& aDate) {
    // The stamp is cut from the end, so a hash may itself contain underscores; "<=" also refuses a
    // name with nothing before the stamp. For "abc_2024-03-05_14-07-09.db", 26 characters, the cut
    // is at 3. The outputs are written only on success.
    if (aName.size() <= StampLength) return false;
    const size_t at = aName.size() - StampLength;
    const std::string stamp = aName.substr(at);
    // _YYYY-MM-DD_HH-MM-SS.db
    if (stamp[0] != '_' || stamp[5] != '-' || stamp[8] != '-' || stamp[11] != '_' || stamp[14] != '-' ||
        stamp[17] != '-' || stamp.compare(20, 3, ".db") != 0)
        return false;
    if (!AllDigits(stamp, 1, 4) || !AllDigits(stamp, 6, 2) || !AllDigits(stamp, 9, 2) ||
        !AllDigits(stamp, 12, 2) || !AllDigits(stamp, 15, 2) || !AllDigits(stamp, 18, 2))
        return false;
    std::string hash = aName.substr(0, at);
    if (!IsValidDatabaseHash(hash)) return false;
    aHash = hash;
    aDate = stamp.substr(1, 10);
    return true;
}

std::vector<std::string> BackupFilesOf(const std::string& aHash) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(BackupFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::string hash, date;
        if (ParseBackupFileName(name, hash, date) && hash == aHash) files.push_back(name);
    }
    // The stamps of one hash sort by time.
    std::sort(files.begin(), files.end());
    return files;
}

// aDays counts distinct dates that have copies, not calendar days. With aDays 2 and copies from 1
// March, 5 March (two) and 7 March, the three files of the 5th and 7th stay and the one of the 1st
// goes.
int PruneBackups(const std::string& aHash, int aDays, const std::string& aKeep) {
    const std::string folder = BackupFolder();
    const std::vector<std::string> files = BackupFilesOf(aHash);
    std::set<std::string> dates;
    for (const std::string& name : files) {
        std::string hash, date;
        ParseBackupFileName(name, hash, date);
        dates.insert(date);
    }
    std::set<std::string> kept;
    // ISO dates sort as text in time order, so the reverse walk starts with the newest.
    for (auto it = dates.rbegin(); it != dates.rend() && static_cast<int>(kept.size()) < aDays; ++it)
        kept.insert(*it);
    int deleted = 0;
    for (const std::string& name : files) {
        std::string hash, date;
        ParseBackupFileName(name, hash, date);
        // aKeep protects the copy just made even when the clock was set back and its date is older
        // than the kept ones.
        if (kept.count(date) || name == aKeep) continue;
        std::error_code ec;
        // False without an error code means the file was already gone, which is neither counted
        // nor logged.
        if (fs::remove(JoinPath(folder, name), ec)) {
            ++deleted;
            Log("Smazána stará záloha databáze: " + name);
        } else if (ec) {
            LogFailure(aHash, "nelze smazat " + name + ": " + ec.message());
        }
    }
    return deleted;
}

std::string BackupDatabase(const std::string& aHash) {
    if (!IsValidDatabaseHash(aHash)) return "";
    // The mutex is not recursive, so a caller must not hold it already.
    std::lock_guard<std::mutex> lock(BackupMutex);
    std::string partial;
    try {
        const std::string source = JoinPath(GetDataFolder(), aHash + ".db");
        const std::string folder = BackupFolder();
        if (!fs::is_regular_file(source)) throw std::runtime_error(source + " neexistuje");
        fs::create_directories(folder);
        const std::string name = BackupFileName(aHash, Now());
        const std::string target = JoinPath(folder, name);
        // Written under a name no pruning or restore looks at, and renamed once verified.
        partial = JoinPath(folder, "." + name + ".partial");
        // Clears a leftover of the same name, since the copy must start from a new file; an absent
        // file is no error here.
        fs::remove(partial);
        CopyDatabase(source, partial);
        const std::string check = IntegrityCheck(partial);
        if (check != "ok") throw std::runtime_error("kontrola kopie (integrity_check): " + check);
        // Source and target lie in the same folder, so the finished copy appears under its final
        // name by a rename, not by a second copy.
        fs::rename(partial, target);
        // Empty tells the cleanup below that no temporary file is left.
        partial.clear();
        Log("Záloha databáze: " + target);
        PruneBackups(aHash, GetBackupDays(), name);
        return target;
    } catch (const std::exception& e) {
        LogFailure(aHash, e.what());
    }
    // Reached after a failure. The connections are closed by now, and errors are ignored because
    // the reason is already logged.
    if (!partial.empty()) {
        std::error_code ec;
        fs::remove(partial, ec);
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            fs::remove(partial + suffix, ec);
    }
    return "";
}

int BackupDaily() {
    int made = 0;
    try {
        const std::string today = DateToISOStr(Now());
        const auto dates = BackupDates(BackupFolder());
        std::vector<std::string> due;
        std::error_code ec;
        for (fs::directory_iterator it(GetDataFolder(), ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            // Companion files such as "x.db-wal" have a different extension and are passed over;
            // the backup folder is not descended into.
            if (path.extension() != ".db" || !it->is_regular_file()) continue;
            const std::string hash = path.stem().string();
            if (!IsValidDatabaseHash(hash)) continue;
            auto found = dates.find(hash);
            // A copy made today by a shift closing counts as well, so the daily run doesn't repeat
            // it.
            if (found == dates.end() || !found->second.count(today)) due.push_back(hash);
        }
        std::sort(due.begin(), due.end());
        for (const std::string& hash : due) {
            const TDateTime now = Now();
            {
                std::lock_guard<std::mutex> lock(BackupMutex);
                auto failed = FailedDaily.find(hash);
                // A failure at 10:00 blocks the attempt at 10:59 but not at 11:00. If the clock
                // was set back so that the failure lies in the future, the wait is dropped.
                if (failed != FailedDaily.end() && now - failed->second < MinutesSpan(DailyRetryMinutes) &&
                    now >= failed->second)
                    continue;
            }
            // The lock of the block above must be released by here, because BackupDatabase takes
            // the same mutex.
            const bool ok = !BackupDatabase(hash).empty();
            std::lock_guard<std::mutex> lock(BackupMutex);
            if (ok) {
                ++made;
                FailedDaily.erase(hash);
            } else {
                // Stores the time from before the attempt, so the wait runs from its start,
                // however long it took.
                FailedDaily[hash] = now;
            }
        }
    } catch (const std::exception& e) {
        LogException("BackupDaily: ", e);
    }
    return made;
}
