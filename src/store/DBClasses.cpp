/*
 * Runs the store's SQL on one SQLite file per TMyConnection and hands the results back as typed
 * fields. SetDatabaseHash turns a hash into a file name, opens the file and runs the schema pass;
 * without an open file statements fail. Writes go through Run, which logs an error and answers
 * with an empty result, while Query throws and returns a TDataSet that holds the connection's lock
 * until it is destroyed. Both borrow a prepared statement from a cache keyed by SQL text and give
 * it back reset. The recursive FLock guards cache, transaction state and database handle, so one
 * thread may nest calls while others wait.
 */
#include "store/DBClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/CatalogueVersion.h"
#include "store/ConnectionPool.h"
#include "store/DatabaseCheck.h"
#include "store/DataFolder.h"
#include "store/RestaurantScope.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <filesystem>
#include <typeinfo>

namespace {

const char* const LockTimeOutText = "Nedočkal jsem se přistupu k DB";

// Durability: write-ahead log with a sync of the log at every commit, so a committed write
// survives a crash and a power loss, and a reader left open by another program does not block us.
const char* const JournalMode = "WAL";
const char* const SynchronousLevel = "FULL";
// How long a statement waits for another process's file lock before it fails.
constexpr int BusyTimeoutMs = 2000;

constexpr size_t MaxHashLength = 128;

// The hash as it may appear in a log line: printable ASCII only, at most 64 characters.
std::string PrintableHash(const std::string& aHash) {
    std::string out;
    for (char c : aHash) {
        // The check comes before the append, so a hash of exactly 64 characters is shown whole and
        // one of 65 gets its first 64 and "...".
        if (out.size() == 64) return out + "...";
        out += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return out;
}

// Texts are copied by SQLite unless the caller keeps them alive until the statement is reset.
void Bind(sqlite3* aDb, sqlite3_stmt* aStatement, const TSQLParams& aParams, bool aParamsOutliveRun) {
    sqlite3_destructor_type keep = aParamsOutliveRun ? SQLITE_STATIC : SQLITE_TRANSIENT;
    // SQLite numbers parameters from 1, so the first element of aParams fills the first question
    // mark.
    int index = 1;
    for (const TSQLParam& p : aParams) {
        int rc = SQLITE_OK;
        switch (p.Kind) {
        case TSQLParam::TKind::Null:
            rc = sqlite3_bind_null(aStatement, index);
            break;
        case TSQLParam::TKind::Integer:
            rc = sqlite3_bind_int64(aStatement, index, static_cast<sqlite3_int64>(p.Integer));
            break;
        case TSQLParam::TKind::Float:
            rc = sqlite3_bind_double(aStatement, index, p.Float);
            break;
        case TSQLParam::TKind::Text:
            rc = sqlite3_bind_text(aStatement, index, p.Text.c_str(), static_cast<int>(p.Text.size()), keep);
            break;
        }
        if (rc != SQLITE_OK) throw SQLite::Exception(aDb, rc);
        ++index;
    }
}

// One step; the errors as SQLite::Statement reports them.
bool Step(sqlite3* aDb, sqlite3_stmt* aStatement, bool& aDone) {
    // sqlite3_step would start a finished statement over from its first row, so a step past the
    // end is refused here. aDone is set only by SQLITE_DONE and stays false after an error.
    if (aDone) throw SQLite::Exception("Statement needs to be reseted", SQLITE_MISUSE);
    const int rc = sqlite3_step(aStatement);
    if (rc == SQLITE_ROW) return true;
    aDone = rc == SQLITE_DONE;
    if (aDone) return false;
    if (rc == sqlite3_errcode(aDb)) throw SQLite::Exception(aDb, rc);
    throw SQLite::Exception("Statement needs to be reseted", rc);
}

// The operator sees it in the log window when that is open; the host log has it in any case.
void LogForOperator(const std::string& aText) {
    if (GetFormServerLog().IsVisible())
        GetFormServerLog().ShowLog(aText, LOG_LEVEL_HIGH);
    else
        Log(aText);
}

// A damaged restaurant file serves nothing until it is restored: the operator is told at once.
void ReportDamage(const std::string& aFile, const std::string& aDamage) {
    const std::string text =
        "Databáze " + aFile + " je poškozená (" + aDamage + "): restauraci neobsluhuji, obnovte databázi ze zálohy";
    LogForOperator(text);
    // A failure to write the error log is swallowed so that the Chyba call below is still reached.
    try {
        SaveErrorLog(text);
    } catch (...) {
    }
    Chyba(text);
}

// A statement that met a damaged file marks it damaged (once).
void NoteFailure(const std::string& aFile, const std::exception& aError) {
    const std::string damage = DamageOf(aError);
    // An empty text means the error was no sign of damage. A file already noted is not reported
    // again, so a series of failing statements alerts the operator once.
    if (damage.empty() || !DamageOfFile(aFile).empty()) return;
    NoteDamagedFile(aFile, damage);
    ReportDamage(aFile, damage);
}

}  // namespace

// ---- TPreparedStatement ----

struct TPreparedStatement {
    TPreparedStatement(sqlite3* aDb, std::string aSQL, unsigned aGeneration)
        : Db(aDb), SQL(std::move(aSQL)), Generation(aGeneration) {
        const int rc = sqlite3_prepare_v2(aDb, SQL.c_str(), static_cast<int>(SQL.size()), &Handle, nullptr);
        if (rc != SQLITE_OK) {
            // The destructor does not run for an object whose constructor throws, so the handle is
            // finalized here; on a null handle this does nothing.
            sqlite3_finalize(Handle);
            throw SQLite::Exception(aDb, rc);
        }
    }
    ~TPreparedStatement() { sqlite3_finalize(Handle); }
    TPreparedStatement(const TPreparedStatement&) = delete;
    TPreparedStatement& operator=(const TPreparedStatement&) = delete;

    // Brings the column index in line with the statement's columns. SQLite prepares a statement
    // again after a schema change, so "SELECT *" may have gained columns since the last run.
    void IndexColumns() {
        const int count = sqlite3_column_count(Handle);
        bool same = static_cast<int>(Names.size()) == count;
        for (int i = 0; same && i < count; ++i) {
            const char* name = sqlite3_column_name(Handle, i);
            same = name && Names[i] == name;
        }
        if (same) return;
        // The views in Columns point into Names, and the lists in Resolved hold indices into the
        // old columns, so both go before Names is rebuilt.
        Resolved.clear();
        Columns.clear();
        Names.clear();
        Names.reserve(count);
        for (int i = 0; i < count; ++i) {
            const char* name = sqlite3_column_name(Handle, i);
            Names.emplace_back(name ? name : "");
        }
        // Runs only after Names is complete, since a later reallocation would leave the views
        // dangling. emplace keeps the first of equal names: in a join that yields "id" at columns
        // 0 and 3, looking up "id" finds 0.
        for (int i = 0; i < count; ++i) Columns.emplace(Names[i], i);
    }

    sqlite3* Db;
    sqlite3_stmt* Handle = nullptr;
    const std::string SQL;
    const unsigned Generation;
    std::vector<std::string> Names;
    std::unordered_map<std::string_view, int> Columns;  // views into Names
    // Column lists of record readers resolved against Names.
    std::deque<std::pair<const TColumnList*, std::vector<int>>> Resolved;  // references stay valid
};

// ---- TField ----

std::string TField::AsString() && {
    // Called on a temporary, as in Field(0).AsString(), this moves the text out instead of copying
    // it. Other kinds use the const version.
    if (FKind == TSQLParam::TKind::Text) return std::move(FText);
    return static_cast<const TField&>(*this).AsString();
}

std::string TField::AsString() const& {
    switch (FKind) {
    case TSQLParam::TKind::Null:
        return "";
    case TSQLParam::TKind::Integer:
        return std::to_string(FInteger);
    case TSQLParam::TKind::Float:
        return FloatToSaveStr(FFloat);
    case TSQLParam::TKind::Text:
        break;
    }
    return FText;
}

long long TField::AsInt64() const {
    switch (FKind) {
    case TSQLParam::TKind::Null:
        return 0;
    case TSQLParam::TKind::Integer:
        return FInteger;
    case TSQLParam::TKind::Float:
        // Only a float without a fraction passes: 3.0 gives 3, while 3.5 goes on to the
        // EConvertError below.
        if (FFloat == static_cast<double>(static_cast<long long>(FFloat))) return static_cast<long long>(FFloat);
        break;
    case TSQLParam::TKind::Text: {
        size_t i = FText.size() > 0 && (FText[0] == '-' || FText[0] == '+') ? 1 : 0;
        // Twenty characters are enough for the longest 64-bit value, "-9223372036854775808". An
        // empty text, a lone sign, spaces or a decimal point leave digits false and end in the
        // exception; so does a number of fitting length that strtoll reports as ERANGE.
        bool digits = i < FText.size() && FText.size() <= 20;
        for (size_t k = i; digits && k < FText.size(); ++k) digits = FText[k] >= '0' && FText[k] <= '9';
        if (digits) {
            errno = 0;
            long long v = std::strtoll(FText.c_str(), nullptr, 10);
            if (errno != ERANGE) return v;
        }
        break;
    }
    }
    throw EConvertError("'" + AsString() + "' is not a valid integer value");
}

int TField::AsInteger() const {
    long long v = AsInt64();
    if (v < INT32_MIN || v > INT32_MAX) throw EConvertError("'" + AsString() + "' is not a valid integer value");
    return static_cast<int>(v);
}

long double TField::AsFloat() const {
    switch (FKind) {
    case TSQLParam::TKind::Null:
        return 0;
    case TSQLParam::TKind::Integer:
        return static_cast<long double>(FInteger);
    case TSQLParam::TKind::Float:
        return FFloat;
    case TSQLParam::TKind::Text:
        if (GetStrIsFloat(FText)) return MyStrToFloat(FText);
        break;
    }
    throw EConvertError("'" + AsString() + "' is not a valid floating point value");
}

TDateTime TField::AsDateTime() const {
    return FKind == TSQLParam::TKind::Text ? ISOStrToDateTime(FText) : ISOStrToDateTime(AsString());
}

// True for exactly 1, in whichever form it is stored: integer 1, float 1.0 or text "1". NULL, 2
// and the text "true" are all false, and unlike the number readers this never throws on a value it
// doesn't know.
bool TField::AsBoolean() const {
    switch (FKind) {
    case TSQLParam::TKind::Integer:
        return FInteger == 1;
    case TSQLParam::TKind::Float:
        return FFloat == 1;
    case TSQLParam::TKind::Text:
        return FText == "1";
    default:
        return false;
    }
}

// ---- TDataSet ----

TDataSet::TDataSet(std::unique_lock<std::recursive_timed_mutex> aLock, TMyConnection& aConnection,
                   std::unique_ptr<TPreparedStatement> aStatement)
    : FLock(std::move(aLock)), FConnection(&aConnection), FStatement(std::move(aStatement)) {
    // The first step comes before indexing because SQLite may prepare the statement again during
    // it, after a schema change, and only then are the column names current. If the step throws,
    // the destructor does not run, so the statement is finalized and not returned to the cache.
    Next();
    FStatement->IndexColumns();
}

TDataSet::~TDataSet() {
    // Back to the connection (reset) before the lock goes.
    FConnection->ReturnStatement(std::move(FStatement));
}

// Callers must test Eof before moving on: once the end is reached, another Next throws. An error
// in mid-read is checked for file damage and then passed on.
void TDataSet::Next() {
    try {
        FEof = !Step(FStatement->Db, FStatement->Handle, FDone);
    } catch (const std::exception& e) {
        NoteFailure(FConnection->FDatabaseFile, e);
        throw;
    }
}

int TDataSet::FieldCount() const { return static_cast<int>(FStatement->Names.size()); }

// Answers -1 for an unknown name, for callers that can do without the column; FieldIndex throws in
// that case.
int TDataSet::ColumnIndex(std::string_view aName) const {
    auto it = FStatement->Columns.find(aName);
    return it == FStatement->Columns.end() ? -1 : it->second;
}

TField TDataSet::Field(int aIndex) const {
    if (FEof) throw EDatabaseError("No current row");
    if (aIndex < 0 || aIndex >= FieldCount()) throw EDatabaseError("Field index out of range");
    sqlite3_stmt* statement = FStatement->Handle;
    TField f;
    switch (sqlite3_column_type(statement, aIndex)) {
    case SQLITE_INTEGER:
        f.FKind = TSQLParam::TKind::Integer;
        f.FInteger = sqlite3_column_int64(statement, aIndex);
        break;
    case SQLITE_FLOAT:
        f.FKind = TSQLParam::TKind::Float;
        f.FFloat = sqlite3_column_double(statement, aIndex);
        break;
    case SQLITE_NULL:
        break;
    default: {
        f.FKind = TSQLParam::TKind::Text;
        // Texts and blobs both arrive here and become Text. The length comes from SQLite, so zero
        // bytes inside the value are kept; an empty blob gives a null pointer and so an empty
        // text.
        const char* data = static_cast<const char*>(sqlite3_column_blob(statement, aIndex));
        const int size = sqlite3_column_bytes(statement, aIndex);
        if (data) f.FText.assign(data, static_cast<size_t>(size));
        break;
    }
    }
    return f;
}

int TDataSet::FieldIndex(std::string_view aName) const {
    const int index = ColumnIndex(aName);
    if (index < 0) throw EDatabaseError("Field '" + std::string(aName) + "' not found");
    return index;
}

TField TDataSet::FieldByName(std::string_view aName) const { return Field(FieldIndex(aName)); }

// The list is recognised by its address, and the result stays with the statement while it sits in
// the cache. So aList must outlive the statement, as a function's static column list does; a
// temporary list could leave its address to another one, which would then get the wrong indices.
const std::vector<int>& TDataSet::Columns(const TColumnList& aList) const {
    for (const auto& [list, indices] : FStatement->Resolved)
        if (list == &aList) return indices;
    std::vector<int> indices(aList.Size());
    for (size_t i = 0; i < aList.Size(); ++i) indices[i] = ColumnIndex(aList.Name(i));
    FStatement->Resolved.emplace_back(&aList, std::move(indices));
    return FStatement->Resolved.back().second;
}

TField TDataSet::FieldOf(const TColumnList& aList, const std::vector<int>& aColumns, size_t aIndex) const {
    // Columns records a missing column as -1 without complaint; the error comes only when that
    // field is read, so the fields before it can still be filled.
    if (aColumns[aIndex] < 0) throw EDatabaseError("Field '" + std::string(aList.Name(aIndex)) + "' not found");
    return Field(aColumns[aIndex]);
}

// ---- TMyConnection ----

TMyConnection::TMyConnection() = default;

// Statements are finalized while the database they were prepared on is still open.
TMyConnection::~TMyConnection() { DropStatements(); }

// Takes the statement out of the cache for the time it is used. A second query with the same SQL,
// run while the first data set is still open, therefore finds nothing and prepares its own
// statement, so the two never share a cursor. FPrepared counts only those new preparations, not
// the reuses.
std::unique_ptr<TPreparedStatement> TMyConnection::TakeStatement(const std::string& aSQL) {
    if (!FDatabase) throw EDatabaseError("No database selected");
    auto found = FIdleBySQL.find(aSQL);
    if (found != FIdleBySQL.end()) {
        std::unique_ptr<TPreparedStatement> statement = std::move(*found->second);
        FIdleStatements.erase(found->second);
        FIdleBySQL.erase(found);
        return statement;
    }
    auto statement = std::make_unique<TPreparedStatement>(FDatabase->getHandle(), aSQL, FGeneration);
    ++FPrepared;
    return statement;
}

void TMyConnection::ReturnStatement(std::unique_ptr<TPreparedStatement> aStatement) noexcept {
    if (!aStatement) return;
    // Ends the read (or write) at once, so no snapshot stays open while the statement is idle.
    sqlite3_reset(aStatement->Handle);
    sqlite3_clear_bindings(aStatement->Handle);
    // Dropped, and so finalized, instead of cached: a statement from before the last
    // DropStatements, one without an open database, and the second copy of an SQL text already
    // cached by a nested query.
    if (aStatement->Generation != FGeneration || !FDatabase || FIdleBySQL.count(aStatement->SQL) > 0) return;
    try {
        FIdleStatements.push_front(std::move(aStatement));  // no effect when it throws
    } catch (...) {
        return;
    }
    try {
        FIdleBySQL.emplace(FIdleStatements.front()->SQL, FIdleStatements.begin());
    } catch (...) {
        FIdleStatements.pop_front();
        return;
    }
    // New returns go to the front, so the back holds the statement unused for longest. The index
    // entry is erased first because its key is read from that statement.
    while (FIdleStatements.size() > StatementCacheSize) {
        FIdleBySQL.erase(FIdleStatements.back()->SQL);
        FIdleStatements.pop_back();
    }
}

void TMyConnection::DropStatements() noexcept {
    FIdleBySQL.clear();
    FIdleStatements.clear();
    // Statements still out with a data set cannot be cleared here; the new generation number keeps
    // ReturnStatement from caching them later.
    ++FGeneration;
}

size_t TMyConnection::CachedStatements() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return FIdleStatements.size();
}

long long TMyConnection::PreparedStatements() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return FPrepared;
}

// Runs one statement that yields no rows. Nothing is thrown to the caller for a lock time-out or
// an SQL error: both give a default TRun, so callers must look at Ok, Changes or RowID. A
// statement that does produce a row, such as a SELECT, counts as an error.
TMyConnection::TRun TMyConnection::Run(const std::string& aSQL, const TSQLParams& aParams, bool aWantRowID) {
    TRun result;
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(WriteWait)) {
        Log(LockTimeOutText);
        return result;
    }
    try {
        std::unique_ptr<TPreparedStatement> statement = TakeStatement(aSQL);
        // Reset (and back to the cache) whatever happens; the bound texts outlive it.
        struct TGiveBack {
            TMyConnection& Connection;
            std::unique_ptr<TPreparedStatement>& Statement;
            ~TGiveBack() { Connection.ReturnStatement(std::move(Statement)); }
        } giveBack{*this, statement};
        sqlite3* handle = statement->Db;
        Bind(handle, statement->Handle, aParams, true);
        bool done = false;
        if (Step(handle, statement->Handle, done))
            throw SQLite::Exception("exec() does not expect results. Use executeStep.");
        result.Changes = sqlite3_changes(handle);
        // SQLite keeps the row id of the last successful insert on the connection. An INSERT OR
        // IGNORE that inserts nothing has Changes 0, and without this test it would answer with
        // the id of some earlier row.
        if (aWantRowID && result.Changes > 0) result.RowID = sqlite3_last_insert_rowid(handle);
        result.Ok = true;
        SaveLog("SQL: " + aSQL + " ... DONE!");
    } catch (const std::exception& e) {
        // Remembered even if the work ignores the failed result, so InTransaction cannot commit
        // half of it.
        if (FTransactionDepth > 0) FTransactionFailed = true;
        SaveLog("SQL: " + aSQL + " ... ERROR! " + ClassName(e) + " - " + e.what());
        NoteFailure(FDatabaseFile, e);
        result = TRun();
    }
    return result;
}

bool TMyConnection::Execute(const std::string& aQuery, const TSQLParams& aParams) {
    return Run(aQuery, aParams, false).Ok;
}

int TMyConnection::ExecuteDirect(const std::string& aSQL, const TSQLParams& aParams) {
    return Run(aSQL, aParams, false).Changes;
}

long long TMyConnection::ExecuteInsert(const std::string& aSQL, const TSQLParams& aParams) {
    return Run(aSQL, aParams, true).RowID;
}

// Unlike Run, this throws when the lock is not free in time or the statement cannot be prepared or
// bound. The lock moves into the data set, so other threads wait until the caller destroys it; the
// same thread may go on using the connection, because the lock is recursive.
std::unique_ptr<TDataSet> TMyConnection::Query(const std::string& aSQL, const TSQLParams& aParams) {
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(ReadWait)) {
        Log(LockTimeOutText);
        throw EDatabaseError(LockTimeOutText);
    }
    std::unique_ptr<TPreparedStatement> statement = TakeStatement(aSQL);
    try {
        // The data set outlives this call and its parameters, so SQLite has to copy the texts; Run
        // can bind without copying because it resets the statement before returning.
        Bind(statement->Db, statement->Handle, aParams, false);
    } catch (...) {
        ReturnStatement(std::move(statement));
        throw;
    }
    return std::unique_ptr<TDataSet>(new TDataSet(std::move(lock), *this, std::move(statement)));
}

// A hold is returned even after a time-out, but then its lock is not owned.
TDBHold TMyConnection::Hold(std::chrono::milliseconds aWait) {
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(aWait)) Log(LockTimeOutText);
    return TDBHold(std::move(lock));
}

// Runs aWork under the connection's lock and commits only if it answers true and no Run inside it
// failed. An exception from aWork is logged and counts as false.
bool TMyConnection::InTransaction(const std::function<bool()>& aWork) {
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(WriteWait)) {
        Log(LockTimeOutText);
        return false;
    }
    auto runWork = [&aWork]() {
        try {
            return aWork();
        } catch (const std::exception& e) {
            LogException("Transakce: ", e);
        } catch (...) {
            SaveErrorLog("Transakce: neznámá výjimka");
        }
        return false;
    };
    // A nested call joins the open transaction instead of beginning its own. Its failure marks the
    // whole transaction, so the outer call rolls back even if its work ignores the false; a true
    // here means only that nothing has failed so far, not that anything is committed.
    if (FTransactionDepth > 0) {
        ++FTransactionDepth;
        bool ok = runWork();
        --FTransactionDepth;
        if (!ok) FTransactionFailed = true;
        return ok && !FTransactionFailed;
    }
    // IMMEDIATE takes SQLite's write lock at once, so another process holding it makes the
    // transaction fail here, after the busy timeout, and not halfway through the work.
    if (!Execute("BEGIN IMMEDIATE")) return false;
    FTransactionDepth = 1;
    FTransactionFailed = false;
    bool ok = runWork();
    FTransactionDepth = 0;
    if (ok && !FTransactionFailed && Execute("COMMIT")) return true;
    // SQLite ends a transaction by itself after some errors, a full disk for example. Autocommit
    // is then on again and a ROLLBACK would only fail.
    if (FDatabase && !sqlite3_get_autocommit(FDatabase->getHandle())) Execute("ROLLBACK");
    return false;
}

bool TMyConnection::FindField(const std::string& aTableName, const std::string& aFieldName, std::string& aType) {
    const std::string text = "PRAGMA table_info (" + aTableName + ")";
    try {
        bool found = false;
        {
            auto rows = Query("SELECT name, type FROM pragma_table_info(?)", {aTableName});
            for (; !rows->Eof() && !found; rows->Next()) {
                if (rows->Field(0).AsString() == aFieldName) {
                    found = true;
                    aType = rows->Field(1).AsString();
                }
            }
        }
        SaveLog("SQL: " + text + " ... DONE!");
        return found;
    } catch (const std::exception&) {
        // An error also answers false, so callers cannot tell it from a missing column.
        SaveLog("SQL: " + text + " ... ERROR!");
        return false;
    }
}

bool TMyConnection::ExistsField(const std::string& aTableName, const std::string& aFieldName) {
    std::string type;
    return FindField(aTableName, aFieldName, type);
}

std::string TMyConnection::GetFieldType(const std::string& aTableName, const std::string& aFieldName) {
    std::string type;
    return FindField(aTableName, aFieldName, type) ? type : std::string();
}

std::string TMyConnection::DatabaseFile() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return FDatabaseFile;
}

std::string TMyConnection::DBName() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return FDBName;
}

bool TMyConnection::Connected() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return FDatabase != nullptr;
}

bool TMyConnection::DbChecked() const {
    std::lock_guard<std::recursive_timed_mutex> lock(FLock);
    return !FDatabaseFile.empty() && FCheckedFiles.count(FDatabaseFile) > 0;
}

void TMyConnection::Disconnect() {
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(ReadWait)) {
        Log(LockTimeOutText);
        return;
    }
    DropStatements();
    // Must precede the clearing of Hash, which it is given. Clearing Hash then lets
    // SetDatabaseHash open the same restaurant again; otherwise it would take the hash for the
    // current one and return.
    if (FDatabase) CatalogueClosing(Hash);
    Hash.clear();
    if (!FDatabase) return;
    // The write-ahead log goes back into the database file, so the file alone holds the data.
    const std::string checkpoint = "PRAGMA wal_checkpoint(TRUNCATE)";
    try {
        FDatabase->exec(checkpoint);
        SaveLog("SQL: " + checkpoint + " ... DONE!");
    } catch (const std::exception& e) {
        SaveLog("SQL: " + checkpoint + " ... ERROR! " + ClassName(e) + " - " + e.what());
    }
    FDatabase.reset();
}

void TMyConnection::Open(const std::string& aFile) {
    // Every use of the connection holds FLock, so SQLite need not lock each call itself.
    FDatabase = std::make_unique<SQLite::Database>(aFile,
                                                   SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    FDatabase->setBusyTimeout(BusyTimeoutMs);
    // A damaged file is left exactly as it is, for the operator to examine or replace.
    const std::string damage = DatabaseDamage(*FDatabase);
    if (!damage.empty()) {
        NoteDamagedFile(aFile, damage);
        ReportDamage(aFile, damage);
        return;
    }
    auto pragma = [this](const std::string& aText) {
        try {
            std::string answer = FDatabase->execAndGet(aText).getString();
            SaveLog("SQL: " + aText + " ... DONE! " + answer);
        } catch (const std::exception& e) {
            SaveLog("SQL: " + aText + " ... ERROR! " + ClassName(e) + " - " + e.what());
        }
    };
    pragma(std::string("PRAGMA journal_mode = ") + JournalMode);
    try {
        FDatabase->exec(std::string("PRAGMA synchronous = ") + SynchronousLevel);
        SaveLog(std::string("SQL: PRAGMA synchronous = ") + SynchronousLevel + " ... DONE!");
    } catch (const std::exception& e) {
        SaveLog(std::string("SQL: PRAGMA synchronous = ") + SynchronousLevel + " ... ERROR! " + ClassName(e) +
                " - " + e.what());
    }
}

void TMyConnection::SetDatabaseHash(const std::string& aHash) {
    GetFormServerLog().ShowLog("Called procedure SetDatabaseHash() with param (" + PrintableHash(aHash) + ")",
                               LOG_LEVEL_HIGH);
    if (aHash.empty()) return;
    // The hash becomes part of a file name, so it is checked before the lock is taken or a path is
    // built. A refused hash leaves the connection on the database it had.
    if (!IsValidDatabaseHash(aHash)) {
        LogForOperator("Odmítnut neplatný hash databáze (" + PrintableHash(aHash) + ")");
        return;
    }
    // The switch waits until no statement runs.
    std::unique_lock<std::recursive_timed_mutex> lock(FLock, std::defer_lock);
    if (!lock.try_lock_for(ReadWait)) {
        Log(LockTimeOutText);
        return;
    }
    // Compared under the lock: a thread that waited while another opened the same restaurant finds
    // it open and does not open it twice.
    if (aHash == Hash) return;
    OpenDatabase(aHash);
}

void TMyConnection::OpenDatabase(const std::string& aHash) {
    // Set before the opening is tried, so a failed opening is not repeated for the same hash until
    // Disconnect clears it. Meanwhile FDatabase is null if SQLite could not open the file, and
    // statements fail with "No database selected".
    Hash = aHash;
    FDBName = aHash + ".db";
    try {
        const std::string folder = GetDataFolder();
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder);
        // The cached statements belong to the old database and must be finalized before it closes.
        DropStatements();
        FDatabase.reset();
        FDatabaseFile = (std::filesystem::path(folder) / FDBName).string();
        SaveLog("Používám DB: " + FDatabaseFile);
        // An earlier verdict on this file is forgotten so that Open judges it anew; it may have
        // been restored from a backup since.
        ForgetDamagedFile(FDatabaseFile);
        Open(FDatabaseFile);
        if (FDatabase) WatchCatalogue(FDatabase->getHandle(), aHash);
        if (!DamageOfFile(FDatabaseFile).empty()) return;  // no schema pass on a damaged file
        CreateDatabase(*this);
    } catch (const std::exception& e) {
        LogException("", e);
        SaveLog(std::string("Error: ") + e.what());
    }
}

TMyConnection* GetConnection() {
    TRestaurantScope* scope = TRestaurantScope::Current();
    assert(scope && "the store is used outside a restaurant scope");
    TMyConnection& connection = scope ? scope->Connection() : *NoRestaurantConnection();
    // The lock is let go again on return: this only finds out whether the connection becomes free
    // within ReadWait. Each statement run afterwards takes the lock itself, and steps that must
    // not be separated need Hold or InTransaction.
    std::unique_lock<std::recursive_timed_mutex> lock(connection.FLock, std::defer_lock);
    if (!lock.try_lock_for(TMyConnection::ReadWait)) {
        Log(LockTimeOutText);
        return nullptr;
    }
    return &connection;
}

// GetConnection for callers that do not check for null: a time-out becomes an EDatabaseError.
TMyConnection& Connection() {
    TMyConnection* db = GetConnection();
    if (!db) throw EDatabaseError("Nedočkal jsem se přistupu k DB");
    return *db;
}

bool CreateDatabase() {
    TMyConnection* connection = GetConnection();
    return connection ? CreateDatabase(*connection) : false;
}

bool IsValidDatabaseHash(const std::string& aHash) {
    if (aHash.empty() || aHash.size() > MaxHashLength) return false;
    for (char c : aHash) {
        // Without a dot, slash or backslash the hash cannot name another folder; "abc-1" gives
        // "abc-1.db" inside the data folder.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

void DataModuleDBCreate() {
    try {
        const std::string folder = GetDataFolder();
        std::error_code ec;
        // The error_code form makes a failed check count as "no folder" instead of throwing; a
        // failed creation does throw and is logged below.
        if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder);
    } catch (const std::exception& e) {
        LogException("DataModuleDBCreate: ", e);
    }
}
