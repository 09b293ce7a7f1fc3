/*
 * Executes the SQL of one request method over prepared statements on a single SQLite connection. A
 * request first has its terminal looked up; after that the method fixed at construction selects
 * either plain reads or a desk round written in a transaction. Values are bound by pointer, and
 * rows are read column by column into a running sum. A failure surfaces as an exception, and an
 * open transaction is rolled back before it leaves. The connection has to be opened before the
 * statements are prepared and closed after they are finalized, which member order takes care of.
 */
#include "BaselineStatements.h"

#include "base/DateTime.h"
#include "store/ClientsClasses.h"
#include "store/OrdersBase.h"

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace bench {

namespace {

// Lets a number come as 12 or "12": both give the text 12 that the two readers below convert.
std::string Text(const nlohmann::json& aValue) {
    return aValue.is_string() ? aValue.get<std::string>() : aValue.dump();
}

// An absent field counts as 0, but a present one that does not start with a number, such as null,
// makes std::stoi throw.
int Int(const nlohmann::json& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? 0 : std::stoi(Text(*it));
}

double Number(const nlohmann::json& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? 0 : std::stod(Text(*it));
}

// One prepared statement, kept for the life of the connection.
class TStatement {
public:
    TStatement(sqlite3* aDb, const char* aSql) : FDb(aDb) {
        if (sqlite3_prepare_v3(aDb, aSql, -1, SQLITE_PREPARE_PERSISTENT, &FStatement, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(aDb) + ": " + aSql);
    }
    ~TStatement() { sqlite3_finalize(FStatement); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Binds the values in order, after clearing the previous run.
    template <class... TArgs>
    TStatement& Bind(const TArgs&... aArgs) {
        // SQLite refuses to bind to a statement that is still running, so the reset comes first.
        // The fold goes left to right: the first argument becomes parameter 1.
        sqlite3_reset(FStatement);
        int index = 1;
        (BindOne(index++, aArgs), ...);
        (void)index;
        return *this;
    }
    // The next row; false at the end, where the statement is reset (it holds no snapshot then).
    bool Step() {
        const int status = sqlite3_step(FStatement);
        if (status == SQLITE_ROW) return true;
        if (status != SQLITE_DONE) {
            // Copied before the reset, since SQLite's message may change with the next call.
            std::string error = sqlite3_errmsg(FDb);
            sqlite3_reset(FStatement);
            throw std::runtime_error("step: " + error);
        }
        sqlite3_reset(FStatement);
        return false;
    }
    void Run() {
        while (Step()) {
        }
    }
    // Whether there is a row; the statement is reset either way.
    bool Exists() {
        const bool found = Step();
        // After a found row the statement is still open and would keep its read snapshot; after
        // the end this second reset does nothing.
        sqlite3_reset(FStatement);
        return found;
    }
    // Reads every column of every row as its stored type; answers the rows.
    int ReadRows() {
        int rows = 0;
        while (Step()) {
            ++rows;
            const int columns = sqlite3_column_count(FStatement);
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(FStatement, c)) {
                case SQLITE_INTEGER: Sink += sqlite3_column_int64(FStatement, c); break;
                case SQLITE_FLOAT: Sink += static_cast<long long>(sqlite3_column_double(FStatement, c)); break;
                case SQLITE_TEXT:
                    // First byte plus length, so the text Pivo adds 80 + 4 = 84. NULL and blob
                    // columns add nothing.
                    Sink += *sqlite3_column_text(FStatement, c) + sqlite3_column_bytes(FStatement, c);
                    break;
                default: break;
                }
            }
        }
        return rows;
    }
    long long Int64(int aColumn) const { return sqlite3_column_int64(FStatement, aColumn); }

    static inline long long Sink = 0;  // what was read, so that no read is left out

private:
    void BindOne(int aIndex, int aValue) { sqlite3_bind_int(FStatement, aIndex, aValue); }
    void BindOne(int aIndex, double aValue) { sqlite3_bind_double(FStatement, aIndex, aValue); }
    // SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so the string must stay alive
    // and unchanged until the statement has run. A temporary will do when Bind and Run share one
    // full expression.
    void BindOne(int aIndex, const std::string& aValue) {
        sqlite3_bind_text(FStatement, aIndex, aValue.data(), static_cast<int>(aValue.size()), SQLITE_STATIC);
    }
    void BindOne(int aIndex, const char* aValue) { sqlite3_bind_text(FStatement, aIndex, aValue, -1, SQLITE_STATIC); }

    sqlite3* FDb;
    sqlite3_stmt* FStatement = nullptr;
};

// Opens an existing database; without the CREATE flag a missing file is an error. SQLite may hand
// back a handle even on failure, so the message is copied and the handle closed before throwing.
sqlite3* Open(const std::string& aFile) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(aFile.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + aFile + ": " + error);
    }
    sqlite3_busy_timeout(db, 5000);
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"})
        if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::string error = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(std::string(pragma) + ": " + error);
        }
    return db;
}

}  // namespace

// Members are built from top to bottom and destroyed in reverse, so Db must stay first:
// sqlite3_close refuses a connection that has unfinalized statements. A table or column missing
// from the database already fails here, when the statements are prepared, not at the first
// request.
struct TBaselineStatements::TPrepared {
    struct TDb {
        sqlite3* Handle;
        explicit TDb(const std::string& aFile) : Handle(Open(aFile)) {}
        ~TDb() { sqlite3_close(Handle); }
    } Db;
    const std::string Method;
    std::map<std::string, std::string> AppKeyDigests;

    TStatement Client{Db.Handle,
                      "SELECT `id` FROM `clients` WHERE `api_app_key` = ? AND `api_login` = ? AND `device_id` = ? "
                      "LIMIT 1"};
    TStatement Menu{Db.Handle,
                    "SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` "
                    "ON `products`.`id_category` = `categories`.`id` ORDER BY `products`.`position` ASC, "
                    "`products`.`id` ASC"};
    TStatement Desk{Db.Handle, "SELECT * FROM `desks` WHERE `id` = ?"};
    TStatement DeskLines{Db.Handle, DeskLinesSelect};
    TStatement DeskDiscounts{Db.Handle, "SELECT * FROM `discounts` WHERE `id_desk` = ? ORDER BY `id` ASC"};
    TStatement DeskItemIds{Db.Handle, "SELECT `id` FROM `orders_items` WHERE `id_desk` = ?"};
    // IMMEDIATE takes the write lock at the start, where the busy timeout applies. A transaction
    // that began with reads could be refused when it later tried to write.
    TStatement Begin{Db.Handle, "BEGIN IMMEDIATE"};
    TStatement Commit{Db.Handle, "COMMIT"};
    TStatement Rollback{Db.Handle, "ROLLBACK"};
    TStatement UpdateItem{Db.Handle,
                          "UPDATE `orders_items` SET `id_product` = ?, `name` = ?, `price` = ?, `vat` = ?, "
                          "`vat_type` = ?, `count` = ?, `closed_count` = ?, `updated_at` = ? "
                          "WHERE `id` = ? AND `id_desk` = ?"};
    TStatement InsertItem{Db.Handle,
                          "INSERT INTO `orders_items` (`id_desk`, `id_product`, `name`, `price`, `vat`, `vat_type`, "
                          "`count`, `closed_count`, `updated_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"};
    TStatement DeleteItem{Db.Handle, "DELETE FROM `orders_items` WHERE `id` = ?"};
    TStatement DeleteDiscounts{Db.Handle, "DELETE FROM `discounts` WHERE `id_desk` = ?"};
    TStatement UpdateDesk{Db.Handle, "UPDATE `desks` SET `note` = ?, `updated_at` = ? WHERE `id` = ?"};
    TStatement Movement{Db.Handle, "INSERT INTO `warehouse` (`id_product`, `count`) VALUES (?, ?)"};
    // The desk list of the broadcast: the open desks with their item count, price and discounts.
    TStatement DeskList{Db.Handle,
                        "SELECT `d`.*, "
                        "(SELECT COUNT(*) FROM `orders_items` `i` WHERE `i`.`id_desk` = `d`.`id`), "
                        "(SELECT SUM(`i`.`price` * `i`.`count`) - SUM(`i`.`real_discount`) FROM `orders_items` `i` "
                        "WHERE `i`.`id_desk` = `d`.`id`), "
                        "(SELECT SUM(`s`.`real_discount`) FROM `discounts` `s` WHERE `s`.`id_desk` = `d`.`id`) "
                        "FROM `desks` `d` WHERE `d`.`closed` < ? OR `d`.`startup` = 1"};
    const std::string OpenLimit = DateTimeToISOStr(DateTimeNotSetLimit);

    TPrepared(const std::string& aFile, const std::string& aMethod) : Db(aFile), Method(aMethod) {}

    // A missing field or one that is not a string throws from the JSON library. The references
    // point into aRequest, so they outlive the run of the statement they are bound to.
    void CheckClient(const nlohmann::json& aRequest) {
        const std::string& key = aRequest.at("api_app_key").get_ref<const std::string&>();
        auto digest = AppKeyDigests.find(key);
        if (digest == AppKeyDigests.end()) digest = AppKeyDigests.emplace(key, AppKeyDigest(key)).first;
        if (!Client.Bind(digest->second, aRequest.at("api_login").get_ref<const std::string&>(),
                         aRequest.at("device_id").get_ref<const std::string&>())
                 .Exists())
            throw std::runtime_error("terminal not registered");
    }

    void DeskContent(int aDesk) {
        if (Desk.Bind(aDesk).ReadRows() == 0) throw std::runtime_error("no desk " + std::to_string(aDesk));
        DeskLines.Bind(aDesk).ReadRows();
        DeskDiscounts.Bind(aDesk).ReadRows();
    }

    // The desk's items become the request's: changed in place, added, removed; each piece added
    // since the last round moves stock; the round is confirmed (closed_count = count).
    void CloseDesk(const nlohmann::json& aRequest) {
        const int desk = Int(aRequest, "id");
        const std::string now = DateTimeToISOStr(Now());
        // Begin runs outside the try: if it fails there is no transaction to roll back.
        Begin.Bind().Run();
        try {
            if (Desk.Bind(desk).ReadRows() == 0) throw std::runtime_error("no desk " + std::to_string(desk));
            // Starts with the ids stored for the desk; each item updated is struck out and what
            // remains is deleted. With 4, 5 and 6 stored and a request naming 5 and a new item, 5
            // is updated, one row is inserted, and 4 and 6 are removed.
            std::unordered_set<long long> stale;
            DeskItemIds.Bind(desk);
            while (DeskItemIds.Step()) stale.insert(DeskItemIds.Int64(0));
            for (const auto& item : aRequest.at("items")) {
                const int id = Int(item, "id");
                const int product = Int(item, "product_id");
                const double count = Number(item, "count");
                // Count 3 with closed_count 1 gives a movement of 2; count 1 with closed_count 3
                // gives -2.
                const double moved = count - Number(item, "closed_count");
                const std::string& name = item.at("name").get_ref<const std::string&>();
                const double price = Number(item, "price"), vat = Number(item, "vat");
                const std::string& vatType = item.at("vat_type").get_ref<const std::string&>();
                // An id of another desk, or one repeated in the request, is not in the set and so
                // becomes an insert.
                if (id != 0 && stale.erase(id) == 1) {
                    UpdateItem.Bind(product, name, price, vat, vatType, count, count, now, id, desk).Run();
                } else {
                    InsertItem.Bind(desk, product, name, price, vat, vatType, count, count, now).Run();
                }
                if (product != 0 && moved != 0) Movement.Bind(product, moved).Run();
            }
            // The cast selects the int overload of BindOne; a long long would be ambiguous between
            // int and double.
            for (long long id : stale) DeleteItem.Bind(static_cast<int>(id)).Run();
            DeleteDiscounts.Bind(desk).Run();
            UpdateDesk.Bind(aRequest.contains("note") ? Text(aRequest["note"]) : std::string(), now, desk).Run();
            Commit.Bind().Run();
        } catch (...) {
            // The connection is reused by the next request, whose BEGIN would fail inside a
            // transaction left open.
            Rollback.Bind().Run();
            throw;
        }
        // The broadcasts: the desk's lines (its row and discounts are known) and the desk list.
        DeskLines.Bind(desk).ReadRows();
        DeskList.Bind(OpenLimit).ReadRows();
    }
};

TBaselineStatements::TBaselineStatements(const std::string& aDatabaseFile, const std::string& aMethod)
    : F(std::make_unique<TPrepared>(aDatabaseFile, aMethod)) {
    // Run treats whatever is not one of the first two names as CloseDesk, so it depends on this
    // check.
    if (aMethod != "ProductsList" && aMethod != "ListProductsInDesk" && aMethod != "CloseDesk")
        throw std::runtime_error("unknown method " + aMethod);
}

// Defined here because unique_ptr needs the complete TPrepared to delete it.
TBaselineStatements::~TBaselineStatements() = default;

// The terminal check throws before the method's own statements run, so a request from an
// unregistered terminal changes nothing.
void TBaselineStatements::Run(const nlohmann::json& aRequest) {
    F->CheckClient(aRequest);
    if (F->Method == "ProductsList") {
        F->Menu.Bind().ReadRows();
    } else if (F->Method == "ListProductsInDesk") {
        F->DeskContent(Int(aRequest, "desk_id"));
    } else {
        F->CloseDesk(aRequest);
    }
}

}  // namespace bench
