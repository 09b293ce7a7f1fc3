/*
 * Loads one record from its table row and deletes rows by table. GetDataOfID builds the statement,
 * GetData runs it, and the first row goes to the virtual GetDataOfRow, so a record class that
 * replaces just the row reader is filled along the same path. Reads log their exceptions here,
 * while both deletes first test the connection for null.
 */
#include "store/DataClasses.h"

#include "base/ServerLog.h"

TData::TData() { TData::ClearData(); }

void TData::ClearData() {
    Exists = false;
    ID = 0;
}

void TData::Assign(const TData& aData) {
    Exists = aData.Exists;
    ID = aData.ID;
}

std::unique_ptr<TData> TData::Clone() const { return CloneAs<TData>(); }

void TData::GetData(const std::string& aSQL, const TSQLParams& aParams) {
    try {
        TMyConnection* connection = &Connection();
        auto rows = connection->Query(aSQL, aParams);
        if (!rows->Eof()) GetDataOfRow(*rows);
    } catch (const std::exception& e) {
        LogException(aSQL + ". ", e);
    }
}

void TData::GetDataOfRow(const TDataSet& aDataResult) {
    try {
        ID = aDataResult.FieldByName("id").AsInteger();
        Exists = ID > 0;
    } catch (const std::exception&) {
        ClearData();
    }
}

void TData::GetDataOfID(int aID) {
    // GetData leaves the record alone when no row matches, so without this a missing id would keep
    // the previous record's values.
    ClearData();
    if (aID > 0) GetData("SELECT * FROM " + TableName + " WHERE id = ?", {aID});
}

int TData::GetLastInsertID() {
    const std::string sql = "SELECT last_insert_rowid()";
    try {
        TMyConnection* connection = &Connection();
        auto rows = connection->Query(sql);
        return rows->Eof() ? 0 : rows->Field(0).AsInteger();
    } catch (const std::exception& e) {
        LogException(sql + ". ", e);
        return 0;
    }
}

bool TData::Delete() {
    TMyConnection* connection = GetConnection();
    if (!connection) return false;
    return connection->Execute("DELETE FROM `" + TableName + "` WHERE `id` = ?", {ID});
}

bool TData::DeleteAll() {
    TMyConnection* connection = GetConnection();
    return connection && connection->Execute("DELETE FROM `" + TableName + "`");
}
