/*
 * Tells damage from other SQLite errors and keeps the damaged files in a map behind one mutex.
 * DatabaseDamage hands whatever the check throws to DamageOf. Both merely answer a text; an entry
 * in the map takes a separate call of NoteDamagedFile.
 */
#include "store/DatabaseCheck.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <map>
#include <mutex>

namespace {
std::mutex DamagedMutex;
std::map<std::string, std::string> Damaged;
}  // namespace

std::string DatabaseDamage(SQLite::Database& aDatabase) {
    try {
        SQLite::Statement check(aDatabase, "PRAGMA quick_check(1)");
        if (!check.executeStep()) return "the check gave no answer";
        const std::string finding = check.getColumn(0).getString();
        return finding == "ok" ? std::string() : finding;
    } catch (const std::exception& e) {
        return DamageOf(e);  // a file that is busy or cannot be read is not damaged for that
    }
}

std::string DamageOf(const std::exception& aError) {
    const auto* error = dynamic_cast<const SQLite::Exception*>(&aError);
    if (!error) return {};
    // The low byte of an extended code is its primary code: 267 & 0xff is 11, SQLITE_CORRUPT.
    const int code = error->getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? std::string(aError.what()) : std::string();
}

void NoteDamagedFile(const std::string& aFile, const std::string& aDamage) {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    // A later finding for the same path replaces the earlier one.
    Damaged[aFile] = aDamage;
}

void ForgetDamagedFile(const std::string& aFile) {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    Damaged.erase(aFile);
}

std::string DamageOfFile(const std::string& aFile) {
    std::lock_guard<std::mutex> lock(DamagedMutex);
    auto it = Damaged.find(aFile);
    // The text is copied while the lock is held, so the caller keeps no reference into the map.
    return it == Damaged.end() ? std::string() : it->second;
}
