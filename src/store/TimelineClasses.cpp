/*
 * Uses the `timeline` table as a queue: rows are added, read from the lowest id upwards and
 * deleted singly by id. Reading removes nothing, so a row not deleted is read again next time.
 */
#include "store/TimelineClasses.h"

#include "base/Conversions.h"
#include "store/DBClasses.h"

bool AddTimelineRow(const std::string& aAction, const std::string& aUserID, const std::string& aCreated) {
    return Connection().Execute("INSERT INTO `timeline` (`action`, `user_id`, `created`) VALUES (?, ?, ?)",
                                {UpdateStringToSQL(aAction), UpdateStringToSQL(aUserID), UpdateStringToSQL(aCreated)});
}

std::vector<TTimelineRow> ReadOldestTimelineRows(int aLimit) {
    std::vector<TTimelineRow> rows;
    // A limit of 0 gives no rows; SQLite takes a negative one as no limit.
    auto result = Connection().Query("SELECT `id`, `action`, `user_id`, `created` FROM `timeline` ORDER BY `id` ASC LIMIT ?",
                                     {aLimit});
    for (; !result->Eof(); result->Next())
        rows.push_back({result->Field(0).AsString(), result->Field(1).AsString(), result->Field(2).AsString(),
                        result->Field(3).AsString()});
    return rows;
}

bool DeleteTimelineRow(long long aID) {
    TMyConnection* db = GetConnection();
    // An id that matches no row still answers true, because the statement ran.
    return db && db->Execute("DELETE FROM `timeline` WHERE `id` = ?", {aID});
}
