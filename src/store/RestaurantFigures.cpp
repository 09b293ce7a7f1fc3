/*
 * Lists the restaurant databases in the data folder and counts in each the rows that still wait
 * for something. ReadAllRestaurantFigures takes the sorted paths from RestaurantDatabaseFiles and
 * passes them one by one to ReadRestaurantFigures, which opens its own connection and fills one
 * record. A database error ends up in that record's Error, so the remaining files are still read.
 */
#include "store/RestaurantFigures.h"

#include "base/Conversions.h"
#include "base/Settings.h"
#include "store/Backups.h"
#include "store/DataFolder.h"
#include "store/DBClasses.h"
#include "store/OrdersBase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Answers the first column of the first row, or 0 without a row. The parameters are bound as text,
// in order from index 1; a failing statement throws to the caller.
long long Count(SQLite::Database& aDb, const std::string& aSql,
                const std::vector<std::string>& aParams = {}) {
    SQLite::Statement query(aDb, aSql);
    for (size_t i = 0; i < aParams.size(); ++i)
        query.bind(static_cast<int>(i + 1), aParams[i]);
    return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

long long FileBytes(const std::string& aFile) {
    std::error_code ec;
    auto size = fs::file_size(aFile, ec);
    // A file that can't be measured counts as 0 bytes, which also covers a database that has no
    // "-wal" file at the moment.
    return ec ? 0 : static_cast<long long>(size);
}

// The time in a copy's file name "<hash>_<YYYY-MM-DD>_<HH-MM-SS>.db".
TDateTime BackupTime(const std::string& aName) {
    const size_t end = aName.size() - 3; // ".db"
    // 23 is the shortest possible name: "_", 19 characters of time and ".db". A shorter one leaves
    // here before the wrapped value of end could be used.
    if (aName.size() < 23) return 0;
    // Counted from the end, so the length of the hash doesn't matter:
    // "ab12_2024-03-05_14-07-09.db" has 27 characters, end is 24 and the stamp starts at 5. The
    // three replacements below turn it into "2024-03-05 14:07:09".
    std::string stamp = aName.substr(end - 19, 19); // YYYY-MM-DD_HH-MM-SS
    stamp[10] = ' ';
    stamp[13] = ':';
    stamp[16] = ':';
    try {
        return ISOStrToDateTime(stamp);
    } catch (const std::exception&) {
        return 0;
    }
}

// When an order was made: its creation time, else its local time.
constexpr const char* MadeAt = "COALESCE(NULLIF(`created_at`, ''), `datetime_local`)";

TDateTime TimeOf(const SQLite::Column& aColumn) {
    // MIN over no rows is NULL, so an empty selection gives 0, as does text that is no date.
    if (aColumn.isNull()) return 0;
    try {
        return ISOStrToDateTime(aColumn.getString());
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

std::vector<std::string> RestaurantDatabaseFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that can't be opened gives an empty list; an error while stepping on ends the loop
    // with the files found so far.
    for (fs::directory_iterator it(GetDataFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        // The extension of "x.db-wal" is ".db-wal", so SQLite's side files drop out here.
        if (path.extension() != ".db" || !it->is_regular_file(ec)) continue;
        if (!IsValidDatabaseHash(path.stem().string())) continue;
        files.push_back(path.string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TRestaurantFigures ReadRestaurantFigures(const std::string& aFile) {
    TRestaurantFigures f;
    f.File = aFile;
    f.Hash = fs::path(aFile).stem().string();
    f.DatabaseBytes = FileBytes(aFile) + FileBytes(aFile + "-wal");
    const std::vector<std::string> backups = BackupFilesOf(f.Hash);
    // Relies on BackupFilesOf listing the newest copy last.
    if (!backups.empty()) f.LastBackup = BackupTime(backups.back());
    try {
        // Read-only opening doesn't create a missing file but throws, which the handler below
        // turns into Error. A lock held by another connection is waited for up to 2000 ms.
        SQLite::Database db(aFile, SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        const std::string notSet = DateTimeToISOStr(DateTimeNotSetLimit);
        {
            // IFNULL matters under the NOT: with both columns NULL the bare condition would be
            // NULL and the order would go uncounted, whereas now it is 0 and the order counts.
            // Dates are compared as ISO text, which sorts by time, so MIN finds the oldest.
            SQLite::Statement orders(db, "SELECT COUNT(*), MIN(" + std::string(MadeAt) +
                                             ") FROM `orders` WHERE NOT (IFNULL(`synced` = '1', 0) OR "
                                             "IFNULL(`qm_synced`, '') > ?)");
            orders.bind(1, notSet);
            if (orders.executeStep()) {
                f.PendingOrders = orders.getColumn(0).getInt64();
                f.OldestPendingOrder = TimeOf(orders.getColumn(1));
            }
        }
        f.PendingClosures = Count(db, "SELECT COUNT(*) FROM `closures` WHERE `synced_at` <= ?", {notSet});
        f.StornoRows = Count(db, "SELECT COUNT(*) FROM `storno` WHERE IFNULL(`closed`, '') <= ?", {notSet});
        f.TimelineRows = Count(db, "SELECT COUNT(*) FROM `timeline`");
        f.StockMovements = Count(db, "SELECT COUNT(*) FROM `warehouse` WHERE `id_product` <> '0'");

        // The sales the order upload registers: made while EET was on, not paid on the house, not
        // take-away unless those are registered, and not confirmed.
        const std::string takeAway = GetLocalSeting(SetingSendTakeAwayEET, false) ? "" : OrderType_TakeAway;
        SQLite::Statement eet(
            db, "SELECT COUNT(*), MIN(" + std::string(MadeAt) +
                    ") FROM `orders` WHERE `eet_enabled` = '1' AND IFNULL(`eet_synced`, '') < ? "
                    "AND IFNULL(`payment_method`, '') <> ? AND IFNULL(`type`, '') <> ?");
        eet.bind(1, notSet);
        eet.bind(2, PaymentMethod_EnterpriseAccount);
        eet.bind(3, takeAway);
        if (eet.executeStep()) {
            f.UnconfirmedEET = eet.getColumn(0).getInt64();
            f.OldestUnconfirmedEET = TimeOf(eet.getColumn(1));
        }
        // Set last, so a failure in an earlier query leaves it false, although the figures read
        // before that failure stay filled in.
        f.Readable = true;
    } catch (const std::exception& e) {
        f.Error = e.what();
    }
    return f;
}

std::vector<TRestaurantFigures> ReadAllRestaurantFigures() {
    std::vector<TRestaurantFigures> all;
    for (const std::string& file : RestaurantDatabaseFiles())
        all.push_back(ReadRestaurantFigures(file));
    return all;
}
