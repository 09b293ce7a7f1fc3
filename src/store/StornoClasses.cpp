/*
 * Maps rows of `storno` to TStornoFields and carries them from insertion to closure. Save adds a
 * row, ReadOpenStorno lists the open ones, and CloseOpenStorno assigns them to a closure. Whether
 * a row is open is read from `closed`, compared as ISO text with DateTimeNotSetLimit, a NULL
 * counting as ''.
 */
#include "store/StornoClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"
#include "store/RecordJson.h"

const TRecordColumns<TStornoFields>& TDataStorno::Columns() {
    using F = TStornoFields;
    // Built on the first call and shared by all records. `updated_at` has no field behind it, so
    // it is missing from the JSON members in Assign too.
    static const TRecordColumns<F> columns(TableNameStorno, {
        Column<&F::IDUser>("id_user"),
        Column<&F::IDProduct>("id_product"),
        Column<&F::IDClosure>("id_closure"),
        Column<&F::Name>("name"),
        Column<&F::Count>("count"),
        Column<&F::Price>("price"),
        Column<&F::ToWareHouse>("to_warehouse"),
        Column<&F::Closed>("closed"),
        Column<&F::CreatedAt>("created_at"),
        SavedNow<F>("updated_at"),
    });
    return columns;
}

bool TDataStorno::Assign(const TJson& aJsonValue) {
    using F = TStornoFields;
    return ReadJsonRecord(aJsonValue, {
        JsonMember<&F::IDUser, JsonKind::Int>("id_user"),
        JsonMember<&F::IDProduct, JsonKind::Int>("id_product"),
        JsonMember<&F::IDClosure, JsonKind::Int>("id_closure"),
        JsonMember<&F::Name, JsonKind::Text>("name"),
        JsonMember<&F::Count, JsonKind::Number>("count"),
        JsonMember<&F::Price, JsonKind::Number>("price"),
        JsonMember<&F::ToWareHouse, JsonKind::Flag>("to_warehouse"),
        JsonMember<&F::Closed, JsonKind::Date>("closed"),
        JsonMember<&F::CreatedAt, JsonKind::Date>("created_at"),
    }, "The storno record is not a JSON object", "Při načtení dat storna z JSONu došlo k chybě: ");
}

bool TDataStorno::Save() {
    try {
        // An insert that reports no new row is turned into an exception, so it takes the same path
        // to the log as a failing statement.
        if (Columns().Insert(Connection(), Fields()) <= 0) throw EDatabaseError("Storno se nepodařilo uložit");
        return true;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

std::vector<std::unique_ptr<TDataStorno>> ReadOpenStorno() {
    return ReadRecords<TDataStorno>("SELECT * FROM `storno` WHERE IFNULL(`closed`, '') <= ? ORDER BY `id`",
                                    {DateTimeToISOStr(DateTimeNotSetLimit)});
}

bool CloseOpenStorno(int aIDClosure, TDateTime aClosed) {
    TMyConnection* db = GetConnection();
    const std::string notSet = DateTimeToISOStr(DateTimeNotSetLimit);
    // The order matters: both updates select by `closed`, so stamping it first would leave the
    // other update no rows to give to the closure. If the first update fails, nothing is stamped
    // and the rows stay open; if only the second fails, they are still open and a later call
    // overwrites `id_closure`. No transaction is begun here. aClosed must not lie before
    // DateTimeNotSetLimit, or the rows would still count as open.
    return db &&
           db->Execute("UPDATE `storno` SET `id_closure` = ? WHERE IFNULL(`closed`, '') < ?", {aIDClosure, notSet}) &&
           db->Execute("UPDATE `storno` SET `closed` = ? WHERE IFNULL(`closed`, '') < ?",
                       {DateTimeToISOStr(aClosed), notSet});
}
