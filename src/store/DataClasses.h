// The base of every database record, and the fixed-capacity text of record fields.
//
// A record class sets TableName in its constructor (and calls its own ClearData there: the base
// constructor only clears the base), replaces the virtual operations it needs, calls the base
// first in ClearData, Assign and GetDataOfRow, and reads its columns by name:
//
//   void TDataUser::GetDataOfRow(const TDataSet& aRow) {
//       TData::GetDataOfRow(aRow);
//       try {
//           Name = aRow.FieldByName("name").AsString();
//       } catch (const std::exception&) {
//           ClearData();
//       }
//   }
//   std::unique_ptr<TData> TDataUser::Clone() const { return CloneAs<TDataUser>(); }
//
// Saving writes through GetConnection()->ExecuteDirect, or ExecuteInsert for a new row so that
// its ID is read under the same hold of the connection's lock.
#pragma once

#include "base/CodePage.h"
#include "store/DBClasses.h"

#include <memory>
#include <string>
#include <vector>

// text(N): at most N characters of Windows-1250, kept as UTF-8; a longer text keeps its first N
// characters, a character outside the code page becomes "?".
template <size_t N>
class TTextN {
public:
    TTextN() = default;
    TTextN(const std::string& aText) : FText(TextN(aText, N)) {}
    TTextN& operator=(const std::string& aText) {
        FText = TextN(aText, N);
        return *this;
    }
    const std::string& str() const { return FText; }
    bool empty() const { return FText.empty(); }
    void clear() { FText.clear(); }
    operator const std::string&() const { return FText; }
    bool operator==(const TTextN& aOther) const = default;
    bool operator==(const std::string& aText) const { return FText == aText; }

private:
    std::string FText;
};

class TData {
public:
    TData();
    virtual ~TData() = default;

    std::string TableName;
    bool Exists = false;
    int ID = 0;

    // Exists false, ID 0.
    virtual void ClearData();
    // Copies Exists and ID; a record class copies its fields when aData is of its own class.
    virtual void Assign(const TData& aData);
    // A new record of the same class with this one assigned to it.
    virtual std::unique_ptr<TData> Clone() const;
    // Runs the query; on a first row calls GetDataOfRow, else keeps the record as it was. Failures
    // go to the error log as the statement, the stack trace and the message.
    virtual void GetData(const std::string& aSQL, const TSQLParams& aParams = {});
    // Reads "id" into ID; Exists when ID > 0. A missing or unreadable column clears the record.
    virtual void GetDataOfRow(const TDataSet& aDataResult);
    // Clears, then for aID > 0 loads the row of TableName with that id.
    virtual void GetDataOfID(int aID);

    // "SELECT last_insert_rowid()": the last insert of the connection, whoever made it; hold the
    // connection (TMyConnection::Hold) across the insert and this call, or use ExecuteInsert.
    int GetLastInsertID();
    // Deletes the row of TableName with this ID. True when the statement ran, also when no row
    // was there; false when it failed or the database could not be reached.
    bool Delete();
    // Deletes every row of TableName (a table a download replaces). Answers whether it ran.
    bool DeleteAll();

protected:
    template <class T>
    std::unique_ptr<TData> CloneAs() const {
        auto copy = std::make_unique<T>();
        copy->Assign(*this);
        return copy;
    }
};

// Runs aSQL and hands a record of class T, read from each row by GetDataOfRow, to aRecord while the
// query runs (the connection stays held meanwhile). Throws when the statement cannot run.
template <class T, class TRecordFn>
void ForEachRecord(const std::string& aSQL, const TSQLParams& aParams, TRecordFn&& aRecord) {
    auto rows = Connection().Query(aSQL, aParams);
    for (; !rows->Eof(); rows->Next()) {
        T record;
        record.GetDataOfRow(*rows);
        aRecord(record);
    }
}

// The records of class T of the rows aSQL selects, each read by GetDataOfRow, in row order. Throws
// when the statement cannot run.
template <class T>
std::vector<std::unique_ptr<T>> ReadRecords(const std::string& aSQL, const TSQLParams& aParams = {}) {
    std::vector<std::unique_ptr<T>> records;
    auto rows = Connection().Query(aSQL, aParams);
    for (; !rows->Eof(); rows->Next()) {
        records.push_back(std::make_unique<T>());
        records.back()->GetDataOfRow(*rows);
    }
    return records;
}
