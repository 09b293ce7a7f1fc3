// The restaurant databases: one SQLite file per restaurant hash in the data folder, each reached
// through a connection of its own (ConnectionPool.h) with its own lock and statement cache, and the
// schema pass that creates and upgrades the tables. GetConnection answers the connection of the
// calling thread's restaurant scope (RestaurantScope.h), so record code never names a file.
//
// Every use of a connection is serialised by its recursive timed lock: statements wait at most
// 5000 ms for it, reads and GetConnection 10000 ms. Values always travel as bound parameters ("?");
// only table and column names written in code are part of statement texts.
//
//   TRestaurantScope scope(hash);                             // the unit of work's restaurant
//   TMyConnection* db = GetConnection();
//   if (!db) return false;                                    // lock not obtained in time
//   db->ExecuteDirect("UPDATE `desks` SET `note` = ? WHERE `id` = ?", {UpdateStringToSQL(note), id});
//   long long newId = db->ExecuteInsert("INSERT INTO `timeline` (`action`, `user_id`, `created`) "
//                                       "VALUES (?, ?, ?)", {action, userId, DateTimeToISOStr(Now())});
//   auto rows = db->Query("SELECT * FROM orders WHERE id_closure = ?", {closureId});   // throws
//   for (; !rows->Eof(); rows->Next()) total += rows->FieldByName("price").AsFloat();
//   db->InTransaction([&] { ...statements...; return true; });   // all or nothing
#pragma once

#include "base/DateTime.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

// A database step that could not run (no database selected, lock not obtained, unknown column).
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value bound to one "?" of a statement. Records bind the text forms of their values
// (FloatToSaveStr, DateTimeToISOStr, BooleanToStrInt); column affinity turns number texts into numbers.
class TSQLParam {
public:
    enum class TKind { Null, Integer, Float, Text };

    TSQLParam(std::nullptr_t) {}
    TSQLParam(const std::string& aText) : Kind(TKind::Text), Text(aText) {}
    TSQLParam(const char* aText) : Kind(TKind::Text), Text(aText ? aText : "") {}
    template <std::integral T>
    TSQLParam(T aValue) : Kind(TKind::Integer), Integer(static_cast<long long>(aValue)) {}
    template <std::floating_point T>
    TSQLParam(T aValue) : Kind(TKind::Float), Float(static_cast<double>(aValue)) {}

    TKind Kind = TKind::Null;
    long long Integer = 0;
    double Float = 0;
    std::string Text;
};
using TSQLParams = std::vector<TSQLParam>;

// One column of the current row, copied out of the result.
class TField {
public:
    bool IsNull() const { return FKind == TSQLParam::TKind::Null; }
    // Text as stored; numbers in their decimal form (a point for fractions); "" for NULL.
    std::string AsString() const&;
    std::string AsString() &&;  // hands over the text instead of copying it
    // Integers as stored, number texts converted strictly; NULL is 0. Throws EConvertError otherwise.
    long long AsInt64() const;
    int AsInteger() const;
    // Numbers as stored, texts with a point or a comma; NULL is 0. Throws EConvertError otherwise.
    long double AsFloat() const;
    // "YYYY-MM-DD HH:MM:SS" through ISOStrToDateTime; NULL and "" are 0.
    TDateTime AsDateTime() const;
    // True when the value equals 1.
    bool AsBoolean() const;

private:
    friend class TDataSet;
    TSQLParam::TKind FKind = TSQLParam::TKind::Null;
    long long FInteger = 0;
    double FFloat = 0;
    std::string FText;
};

// The columns a record reader reads, named once; a result resolves them to its column indices once
// per statement (TDataSet::Columns).
class TColumnList {
public:
    TColumnList(std::initializer_list<const char*> aNames) : FNames(aNames) {}
    explicit TColumnList(std::vector<const char*> aNames) : FNames(std::move(aNames)) {}
    size_t Size() const { return FNames.size(); }
    const char* Name(size_t aIndex) const { return FNames[aIndex]; }

private:
    std::vector<const char*> FNames;
};

// A prepared statement of the connection with the column index of its results (DBClasses.cpp).
struct TPreparedStatement;
class TMyConnection;

// A forward-only result set. It holds the connection's lock while it lives, so it must be read
// and freed on the thread that ran the query, and soon. Freeing it resets its statement, which
// the connection then keeps for the next run of the same SQL.
class TDataSet {
public:
    ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    bool Eof() const { return FEof; }
    void Next();
    // The named column of the current row; throws EDatabaseError for an unknown name or past the end.
    TField FieldByName(std::string_view aName) const;
    TField Field(int aIndex) const;
    // The index of the named column (the first of that name), for reading many rows by Field;
    // throws EDatabaseError when unknown.
    int FieldIndex(std::string_view aName) const;
    int FieldCount() const;
    bool HasField(std::string_view aName) const { return ColumnIndex(aName) >= 0; }
    // The indices of aList's columns in this result, in aList's order (-1 for a column it lacks);
    // resolved once per statement and list. aList must outlive the connection's statements (static).
    const std::vector<int>& Columns(const TColumnList& aList) const;
    // The column aIndex of Columns(aList) in the current row; throws as FieldByName does.
    TField FieldOf(const TColumnList& aList, const std::vector<int>& aColumns, size_t aIndex) const;

private:
    friend class TMyConnection;
    TDataSet(std::unique_lock<std::recursive_timed_mutex> aLock, TMyConnection& aConnection,
             std::unique_ptr<TPreparedStatement> aStatement);
    int ColumnIndex(std::string_view aName) const;  // -1 when unknown

    std::unique_lock<std::recursive_timed_mutex> FLock;
    TMyConnection* FConnection;
    std::unique_ptr<TPreparedStatement> FStatement;
    bool FEof = true;
    bool FDone = false;
};

// A hold of the connection's lock for several statements that belong together (an insert and
// the read of its row ID, a read and the update that depends on it). Check Owned().
class TDBHold {
public:
    bool Owned() const { return FLock.owns_lock(); }

private:
    friend class TMyConnection;
    explicit TDBHold(std::unique_lock<std::recursive_timed_mutex> aLock) : FLock(std::move(aLock)) {}
    std::unique_lock<std::recursive_timed_mutex> FLock;
};

class TMyConnection {
public:
    static constexpr std::chrono::milliseconds WriteWait{5000};
    static constexpr std::chrono::milliseconds ReadWait{10000};
    // Idle prepared statements kept for their next run; the least recently used goes first.
    static constexpr size_t StatementCacheSize = 64;

    TMyConnection();
    ~TMyConnection();
    TMyConnection(const TMyConnection&) = delete;
    TMyConnection& operator=(const TMyConnection&) = delete;

    // The hash this connection was last pointed at; empty at first.
    std::string Hash;

    // Points the connection at "<data folder>/<hash>.db" (created when missing) and brings its
    // schema up to date once per file and run. An empty hash, the current hash and a hash that is
    // no plain file name (IsValidDatabaseHash) leave the selected file as it is. The connections of
    // restaurant scopes are pointed once, when they are opened; this serves connections of their own.
    void SetDatabaseHash(const std::string& aHash);

    // Runs one statement that returns no rows; logs "SQL: <statement> ... DONE!" or
    // "... ERROR! <class> - <message>". Never throws. Answers whether it ran.
    bool Execute(const std::string& aQuery, const TSQLParams& aParams = {});
    // As Execute, answering the number of rows changed (0 on failure or lock time-out).
    int ExecuteDirect(const std::string& aSQL, const TSQLParams& aParams = {});
    // As Execute for an INSERT, answering the new row's ID read under the same hold of the lock
    // (0 on failure), so no other thread's insert comes between.
    long long ExecuteInsert(const std::string& aSQL, const TSQLParams& aParams = {});

    // Runs a query; throws EDatabaseError or SQLite's exception when it cannot run.
    std::unique_ptr<TDataSet> Query(const std::string& aSQL, const TSQLParams& aParams = {});

    // Runs aWork in one transaction: committed when it answers true and every statement inside
    // ran, rolled back otherwise (also when it throws; the exception is logged). A call inside
    // another transaction joins it. Answers whether the work was committed (or joined successfully).
    // The lock is held throughout: keep the work to database steps (no cloud, EET or printing).
    bool InTransaction(const std::function<bool()>& aWork);

    // Takes the lock for several statements; not owned after aWait.
    TDBHold Hold(std::chrono::milliseconds aWait = WriteWait);

    // Whether the table has a column of exactly that name; its declared type ("" when none).
    bool ExistsField(const std::string& aTableName, const std::string& aFieldName);
    std::string GetFieldType(const std::string& aTableName, const std::string& aFieldName);

    // The selected file ("" before the first hash) and its name "<hash>.db".
    std::string DatabaseFile() const;
    std::string DBName() const;
    bool Connected() const;
    // Whether the schema pass has run for the selected file in this run.
    bool DbChecked() const;
    // Checks the write-ahead log back into the file ("PRAGMA wal_checkpoint(TRUNCATE)") and closes
    // it; the next statements fail until a hash is set again (Hash is empty meanwhile).
    void Disconnect();

    // How many idle prepared statements are kept, and how many statements were prepared so far.
    size_t CachedStatements() const;
    long long PreparedStatements() const;

private:
    friend bool CreateDatabase(TMyConnection& aConnection);
    friend TMyConnection* GetConnection();
    friend class TDataSet;

    struct TRun {
        bool Ok = false;
        int Changes = 0;
        long long RowID = 0;
    };
    TRun Run(const std::string& aSQL, const TSQLParams& aParams, bool aWantRowID);
    // The one way a file is opened: "<data folder>/<aHash>.db", its pragmas and the schema pass.
    void OpenDatabase(const std::string& aHash);
    void Open(const std::string& aFile);
    bool FindField(const std::string& aTableName, const std::string& aFieldName, std::string& aType);
    // An idle statement of that SQL taken out of the cache, or a freshly prepared one. Throws when
    // there is no database or the SQL cannot be prepared.
    std::unique_ptr<TPreparedStatement> TakeStatement(const std::string& aSQL);
    // Resets the statement and clears its bindings; keeps it for the next run unless the file has
    // been switched since it was prepared or an idle one of the same SQL is kept already.
    void ReturnStatement(std::unique_ptr<TPreparedStatement> aStatement) noexcept;
    // Finalises every idle statement; statements still in use are finalised when they come back.
    void DropStatements() noexcept;

    mutable std::recursive_timed_mutex FLock;
    std::unique_ptr<SQLite::Database> FDatabase;
    std::string FDatabaseFile;
    std::string FDBName;
    std::set<std::string> FCheckedFiles;
    int FTransactionDepth = 0;
    bool FTransactionFailed = false;
    // Most recently used first; one idle statement per SQL at most.
    std::list<std::unique_ptr<TPreparedStatement>> FIdleStatements;
    std::unordered_map<std::string_view, std::list<std::unique_ptr<TPreparedStatement>>::iterator> FIdleBySQL;
    // Counts file switches: a statement prepared under an earlier one is never kept.
    unsigned FGeneration = 0;
    long long FPrepared = 0;
};

// The connection of the calling thread's restaurant scope, opened on first use (one that names no
// file when the scope serves no restaurant). Waits at most 10000 ms until no other thread is inside
// a statement; nullptr (with "Nedočkal jsem se přistupu k DB" in the log) after that. Outside every
// scope debug builds stop here.
TMyConnection* GetConnection();
// The same for code that goes on only with a connection: raises EDatabaseError "Nedočkal jsem se
// přistupu k DB" instead of answering nullptr.
TMyConnection& Connection();

// The schema pass of the selected file: every table created when missing and every later column
// added when missing. Answers true only when it was skipped because the file was checked already.
bool CreateDatabase(TMyConnection& aConnection);
bool CreateDatabase();

// Whether a restaurant hash may name a database file: 1 to 128 of the characters A-Z, a-z, 0-9,
// "-" and "_".
bool IsValidDatabaseHash(const std::string& aHash);

// Start-up of the database module: settles the data folder (moving the folder of earlier
// versions) and creates it when missing. Selects no database.
void DataModuleDBCreate();
