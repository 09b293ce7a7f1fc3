/*
 * Checks the tables, columns and indexes that opening a restaurant's file leaves in SQLite, for a
 * new file, for an older one with columns missing, and for a file opened again. The connection
 * under test does the creating and upgrading; the helpers then read the schema back through a
 * separate SQLite handle and compare it with the expected lists below. The connection therefore
 * has to open the file before a helper looks at the result. Counted log lines show which
 * statements ran, which the finished schema alone cannot tell.
 */
#include "StoreFixture.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>

namespace {

// One row of PRAGMA table_info: name, declared type, NOT NULL, default text ("" = none), key.
struct TColumnInfo {
    // Type is the text of the declaration as SQLite returns it, such as "FLOAT(11,2)", and not the
    // affinity SQLite derives from it.
    std::string Name, Type;
    bool NotNull = false;
    std::string Default;
    bool Key = false;
    // The comparison covers all five members, so a changed default or a lost NOT NULL fails a test
    // just as a wrong name does.
    bool operator==(const TColumnInfo&) const = default;
};

// GoogleTest finds this operator through the namespace of TColumnInfo and uses it in failure
// messages; without it a mismatch would print raw bytes.
std::ostream& operator<<(std::ostream& aOut, const TColumnInfo& c) {
    return aOut << c.Name << " " << c.Type << (c.NotNull ? " NOT NULL" : "") << " default[" << c.Default << "]"
                << (c.Key ? " KEY" : "");
}

// Returns the columns in table order. A table that does not exist gives an empty list and no
// error, so a missing table shows up as a mismatch against the expected columns.
std::vector<TColumnInfo> TableInfo(SQLite::Database& aDb, const std::string& aTable) {
    std::vector<TColumnInfo> columns;
    SQLite::Statement q(aDb, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    q.bind(1, aTable);
    // dflt_value is SQL NULL when a column has no default, but the text "NULL" when it was
    // declared DEFAULT NULL. The two stay distinct here: synced_at of closures gives "", its
    // updated_at gives "NULL". The pk value is a position within the key starting at 1, so nonzero
    // means the column belongs to it.
    while (q.executeStep())
        columns.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getInt() != 0,
                           q.getColumn(3).isNull() ? "" : q.getColumn(3).getString(), q.getColumn(4).getInt() != 0});
    return columns;
}

std::vector<std::string> TableNames(SQLite::Database& aDb) {
    std::vector<std::string> names;
    // SQLite adds sqlite_sequence itself as soon as a table uses AUTOINCREMENT, so it is not part
    // of the expected list. In a file where nothing was dropped, rowid order is creation order.
    SQLite::Statement q(aDb, "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                             "ORDER BY rowid");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
    return names;
}

// The id column shared by the tables below. NOT NULL is true because the tables declare it: SQLite
// does not report it for a bare INTEGER PRIMARY KEY.
const TColumnInfo Key{"id", "INTEGER", true, "", true};
// aDefault is the SQL text of the default, quotes included: "'0'" is the quoted literal, "''" an
// empty text, "NULL" an explicit DEFAULT NULL, and the empty C++ string means no DEFAULT clause.
TColumnInfo C(const char* aName, const char* aType, const char* aDefault = "", bool aNotNull = false) {
    return {aName, aType, aNotNull, aDefault, false};
}
TColumnInfo NN(const char* aName, const char* aType, const char* aDefault = "") {
    return C(aName, aType, aDefault, true);
}

// The tables of a new database, in creation order, column by column.
const std::vector<std::pair<std::string, std::vector<TColumnInfo>>>& ExpectedTables() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // order matters in two places: table names are compared in sequence, and the older-file test
    // takes the last entry as closures. A table added at the end has to change that test as well.
    static const std::vector<std::pair<std::string, std::vector<TColumnInfo>>> tables = {
        {"setting", {Key, NN("name", "TEXT"), C("value", "TEXT", "NULL")}},
        {"clients",
         {Key,
          NN("api_login", "TEXT"),
          NN("api_app_key", "TEXT"),
          NN("device_id", "TEXT"),
          C("hash", "TEXT", "''"),
          NN("restaurant", "TEXT"),
          NN("city", "TEXT"),
          NN("street", "TEXT"),
          NN("phone", "TEXT"),
          NN("www", "TEXT"),
          NN("zip", "TEXT"),
          NN("default_currency_id", "INTEGER"),
          C("vat_full", "INTEGER", "'20'"),
          C("vat_reduced", "INTEGER", "'15'"),
          C("vat_reduced2", "INTEGER", "'10'"),
          C("vat_reduced3", "INTEGER", "'12'"),
          C("vat_none", "INTEGER", "'0'"),
          C("ic", "TEXT", "''"),
          C("dic", "TEXT", "''"),
          C("is_payer", "INTEGER", "'0'"),
          NN("invoices_name", "TEXT"),
          C("eet_enabled", "INTEGER", "'0'"),
          C("eet_hash", "TEXT", "''"),
          C("eet_valid_to", "DATETIME", "'0000-00-00 00:00:00'"),
          C("eet_id_provoz", "INTEGER", "'0'"),
          C("eet_id_pokl", "TEXT", "''"),
          C("version_server", "TEXT", "''"),
          C("version_bar", "TEXT", "''"),
          C("tables_map", "TEXT", "''")}},
        {"categories",
         {Key, NN("name", "TEXT"), NN("color", "TEXT", "''"), C("position", "INTEGER", "'0'"),
          C("description", "TEXT", "''"), NN("date_create", "DATETIME"), NN("date_update", "DATETIME"),
          NN("updated_at", "DATETIME", "'1899-12-30 00:00:00'")}},
        {"desks",
         {Key, C("id_order", "INTEGER", "NULL"), C("name", "TEXT", "NULL"), C("note", "TEXT", "''"),
          C("type", "TEXT", "''"), C("startup", "INTEGER", "'0'"), C("created_by", "INTEGER", "'0'"),
          C("created_at", "DATETIME", "NULL"), C("updated_at", "DATETIME", "NULL"), C("closed", "DATETIME", "NULL")}},
        {"orders",
         {Key,
          C("id_desk", "INTEGER", "NULL"),
          C("id_closure", "INTEGER", "'0'"),
          C("id_in_quelmar", "INTEGER", "'0'"),
          C("number", "INTEGER", "NULL"),
          C("type", "TEXT", "''"),
          C("source", "TEXT", "''"),
          C("payment_method", "TEXT", "''"),
          C("desk_name", "TEXT", "''"),
          C("desk_type", "TEXT", "''"),
          C("desk_created_by", "INTEGER", "'0'"),
          C("desk_created_at", "DATETIME", "NULL"),
          C("note", "TEXT", "''"),
          C("sync_type", "TEXT", "''"),
          C("uuid", "TEXT", "''"),
          C("eet_enabled", "INTEGER", "'0'"),
          C("eet_synced", "DATETIME", "'0000-00-00 00:00:00'"),
          C("eet_message", "TEXT", "''"),
          C("pkp", "TEXT", "''"),
          C("bkp", "TEXT", "''"),
          C("fik", "TEXT", "''"),
          C("synced", "INTEGER", "'0'"),
          C("qm_synced", "DATETIME", "'0000-00-00 00:00:00'"),
          C("take_date", "DATETIME", "'0000-00-00 00:00:00'"),
          C("datetime_local", "DATETIME", "NULL"),
          C("updated_at", "DATETIME", "NULL"),
          C("closed", "DATETIME", "NULL"),
          C("created_by", "INTEGER", "'0'"),
          C("created_at", "DATETIME", "NULL"),
          C("storno_type", "TEXT", "'NONE'"),
          C("storno_id", "INTEGER", "'0'"),
          C("request_uuid", "TEXT", "''")}},
        {"orders_items",
         {Key,
          C("id_desk", "INTEGER", "'0'"),
          C("id_order", "INTEGER", "'0'"),
          C("id_product", "INTEGER", "'0'"),
          C("id_group", "INTEGER", "'0'"),
          C("id_sub_group", "INTEGER", "'0'"),
          C("name", "TEXT", "''"),
          C("price", "FLOAT(11,2)", "'0'"),
          C("vat", "FLOAT(11,2)", "'21'"),
          C("vat_type", "TEXT", "''"),
          C("count", "FLOAT(11,2)", "'0'"),
          C("closed_count", "FLOAT(11,2)", "'0'"),
          C("in_stocks", "FLOAT(11,2)", "'0'"),
          C("is_takeaway", "INTEGER", "'0'"),
          C("is_half", "INTEGER", "'0'"),
          C("discount_type", "TEXT", "''"),
          C("discount", "FLOAT(11,2)", "'0'"),
          C("real_discount", "FLOAT(11,2)", "'0'"),
          C("discount_created_by", "INTEGER", "'0'"),
          C("updated_at", "DATETIME", "NULL"),
          C("to_remove", "INTEGER", "'0'")}},
        {"discounts",
         {Key, NN("id_desk", "INTEGER"), NN("id_order", "INTEGER"), NN("id_product", "INTEGER"),
          C("product_count", "FLOAT(11,2)", "'0'"), NN("discount_type", "TEXT"), C("discount", "FLOAT(11,2)", "'0'"),
          C("real_discount", "FLOAT(11,2)", "'0'"), C("updated_at", "DATETIME", "NULL"),
          C("created_by", "INTEGER", "'0'")}},
        {"products",
         {Key, NN("id_category", "INTEGER"), NN("name", "TEXT"), C("position", "INTEGER", "'0'"),
          C("price_normal", "FLOAT(11,2)", "NULL"), C("price_delivery", "FLOAT(11,2)", "NULL"),
          C("half_price_normal", "FLOAT(11,2)", "'0'"), C("half_price_delivery", "FLOAT(11,2)", "'0'"),
          NN("vat_normal", "TEXT", "'FULL'"), NN("vat_takeaway", "TEXT", "'FULL'"), NN("ean", "TEXT", "''"),
          NN("plu", "TEXT", "''"), C("updated_at", "DATETIME", "NULL"), NN("auto_print_on_close", "INT(1)", "'0'")}},
        {"users", {Key, NN("name", "TEXT"), NN("chip", "TEXT"), NN("pin", "INTEGER"), NN("is_manager", "INTEGER")}},
        {"timeline", {Key, NN("action", "TEXT"), NN("user_id", "INTEGER"), NN("created", "TEXT")}},
        {"currencies",
         {Key, NN("code", "TEXT"), NN("display", "TEXT"), NN("convert_kc", "FLOAT"), NN("format", "TEXT")}},
        {"warehouse", {Key, NN("id_product", "INTEGER"), NN("count", "FLOAT")}},
        {"storno",
         {Key, NN("id_user", "INT", "'0'"), NN("id_product", "INT", "'0'"), C("id_closure", "INTEGER", "'0'"),
          NN("name", "TEXT", "''"), NN("count", "FLOAT", "'0'"), NN("price", "FLOAT", "'0'"),
          NN("to_warehouse", "INT(1)", "'0'"), NN("closed", "DATETIME"), NN("updated_at", "DATETIME"),
          NN("created_at", "DATETIME")}},
        {"closures",
         {Key, NN("id_user", "INT", "'0'"), NN("sum_cash", "FLOAT", "'0'"), NN("sum_credit_card", "FLOAT", "'0'"),
          NN("sum_food_vouchers", "FLOAT", "'0'"), NN("sum_complete", "FLOAT", "'0'"),
          NN("sum_not_payed", "FLOAT", "'0'"), NN("sum_gratis", "FLOAT", "'0'"),
          NN("sum_delivery_normal", "FLOAT", "'0'"), NN("sum_delivery_takeaway", "FLOAT", "'0'"),
          NN("sum_storno_count", "FLOAT", "'0'"), NN("sum_storno", "FLOAT", "'0'"), C("synced_at", "DATETIME"),
          C("updated_at", "DATETIME", "NULL"), C("created_at", "DATETIME")}},
    };
    return tables;
}

// The indexes of a file as "table: name (columns)", in creation order.
std::vector<std::string> Indexes(SQLite::Database& aDb) {
    std::vector<std::string> indexes;
    // The join gives one row for each indexed column, and grouping by index name folds them into
    // one line, as in "products_id_category (id_category, position)". The sql column is NULL for
    // indexes SQLite makes on its own for UNIQUE or PRIMARY KEY, so those are left out.
    SQLite::Statement q(aDb, "SELECT m.tbl_name, m.name, GROUP_CONCAT(i.name, ', ') FROM sqlite_master m, "
                             "pragma_index_info(m.name) i WHERE m.type = 'index' AND m.sql IS NOT NULL "
                             "GROUP BY m.name ORDER BY m.rowid");
    while (q.executeStep())
        indexes.push_back(q.getColumn(0).getString() + ": " + q.getColumn(1).getString() + " (" +
                          q.getColumn(2).getString() + ")");
    return indexes;
}

// Used for new and upgraded files alike, so both must create their indexes in this order. The two
// on products serve different queries: the first lists one category by position, the second lists
// the products of all categories by position.
const std::vector<std::string> ExpectedIndexes = {
    "clients: clients_api_app_key (api_app_key)",
    "orders: orders_id_closure (id_closure)",
    "orders_items: orders_items_id_desk (id_desk)",
    "orders_items: orders_items_id_order (id_order)",
    "discounts: discounts_id_desk (id_desk)",
    "discounts: discounts_id_order (id_order)",
    "products: products_id_category (id_category, position)",
    "products: products_position (position)",
};

// How SQLite runs a statement: the details of its query plan, one line each.
std::string QueryPlan(SQLite::Database& aDb, const std::string& aSql) {
    // The explained statement is planned but not run, so no rows are needed in its tables. Column
    // 3 of the answer is the readable detail, such as the index chosen or a sort step.
    std::string plan;
    SQLite::Statement q(aDb, "EXPLAIN QUERY PLAN " + aSql);
    while (q.executeStep()) plan += q.getColumn(3).getString() + "\n";
    return plan;
}

// Keeps the table order, so comparing two of these lists also checks where added columns were
// placed.
std::vector<std::string> Names(const std::vector<TColumnInfo>& aColumns) {
    std::vector<std::string> names;
    for (const TColumnInfo& c : aColumns) names.push_back(c.Name);
    return names;
}

class SchemaTest : public StoreTest {};

}  // namespace

TEST_F(SchemaTest, NewFileHasEveryTableColumnByColumn) {
    TMyConnection& db = OpenNew();
    ASSERT_TRUE(db.Connected());
    ASSERT_TRUE(std::filesystem::exists(DatabasePath(db.Hash)));
    EXPECT_TRUE(db.DbChecked());

    // A second handle, read-only by SQLiteCpp's default, looks at what is in the file and not at
    // what the connection believes about it.
    SQLite::Database file(DatabasePath(db.Hash));
    std::vector<std::string> expectedNames;
    for (const auto& [table, columns] : ExpectedTables()) {
        expectedNames.push_back(table);
        EXPECT_EQ(TableInfo(file, table), columns) << table;
    }
    EXPECT_EQ(TableNames(file), expectedNames);  // fourteen, in creation order
    EXPECT_EQ(Indexes(file), ExpectedIndexes);
    // A new file gets its tables with their full set of columns, so the upgrade step must find
    // nothing to add.
    EXPECT_EQ(CountLogLines("ALTER TABLE"), 0);
    EXPECT_EQ(CountLogLines("... ERROR!"), 0);
    EXPECT_EQ(CountLogLines("Done! Table `orders_items` created"), 1);
    EXPECT_EQ(CountLogLines("Používám DB: " + DatabasePath(db.Hash)), 1);
}

TEST_F(SchemaTest, OlderFileGetsExactlyTheMissingColumns) {
    const std::string hash = NewHash("old");
    std::filesystem::create_directories(DataFolder());
    {
        // The handle lives in its own block, so the file is closed before the connection under
        // test opens it.
        SQLite::Database old(DatabasePath(hash), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // An orders table with ten columns, where a new file has thirty-two. The upgrade adds
        // thirteen, so nine columns of a new table, such as source and closed, stay absent from an
        // upgraded file.
        old.exec("CREATE TABLE orders (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, id_desk INTEGER DEFAULT NULL, "
                 "number INTEGER DEFAULT NULL, type TEXT DEFAULT '', note TEXT DEFAULT '', synced INTEGER DEFAULT '0', "
                 "sync_type TEXT DEFAULT '', uuid TEXT DEFAULT '', eet_synced DATETIME DEFAULT '0000-00-00 00:00:00', "
                 "created_at DATETIME DEFAULT NULL)");
        old.exec("INSERT INTO orders (number, type, note, created_at) VALUES (7, 'NORMAL', 'old order', "
                 "'2017-03-01 12:00:00')");
        old.exec(OlderClientsTable);
        // The users table lacks chip and already holds a row, so the upgrade has to extend a table
        // that is in use.
        old.exec("CREATE TABLE users (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, pin INTEGER "
                 "NOT NULL, is_manager INTEGER NOT NULL)");
        old.exec("INSERT INTO users (name, pin, is_manager) VALUES ('Jana', 1234, 1)");
    }
    SQLite::Database before(DatabasePath(hash));
    // The names are taken before the upgrade, so the expected list is what was there plus what was
    // added. The handle stays open, but its queries are finished and hold no lock against ALTER
    // TABLE.
    std::vector<std::string> ordersBefore = Names(TableInfo(before, "orders"));
    std::vector<std::string> clientsBefore = Names(TableInfo(before, "clients"));

    Select(hash);
    TMyConnection* db = GetConnection();
    ASSERT_NE(db, nullptr);
    // The connection must be open here, as the checks below read the upgraded file through a
    // separate handle.
    ASSERT_TRUE(db->Connected());

    SQLite::Database file(DatabasePath(hash), SQLite::OPEN_READONLY);
    // ALTER TABLE ADD COLUMN appends, so the added names must follow the old ones in the order in
    // which the upgrade adds them. Changing that order changes this list.
    std::vector<std::string> orders = ordersBefore;
    for (const char* added : {"pkp", "bkp", "fik", "qm_synced", "eet_message", "eet_enabled", "take_date",
                              "id_closure", "id_in_quelmar", "storno_type", "storno_id", "updated_at",
                              "request_uuid"})
        orders.push_back(added);
    EXPECT_EQ(Names(TableInfo(file, "orders")), orders);
    // Only eet_enabled guards its group: eet_hash and the rest of the group stay missing.
    std::vector<std::string> clients = clientsBefore;
    for (const char* added : {"version_server", "version_bar", "tables_map", "is_payer"}) clients.push_back(added);
    EXPECT_EQ(Names(TableInfo(file, "clients")), clients);
    EXPECT_FALSE(db->ExistsField("clients", "eet_hash"));

    // The additions carry their own declarations.
    std::map<std::string, TColumnInfo> byName;
    for (const TColumnInfo& c : TableInfo(file, "orders")) byName[c.Name] = c;
    // This declaration differs from a new orders table, where updated_at is DEFAULT NULL without
    // NOT NULL. SQLite accepts an added NOT NULL column when it has a default other than NULL,
    // which the 1899 date supplies here.
    EXPECT_EQ(byName["updated_at"], NN("updated_at", "DATETIME", "'1899-12-30 00:00:00'"));
    EXPECT_EQ(byName["storno_type"], C("storno_type", "TEXT", "'NONE'"));
    // The added chip comes last, while a new file has it between name and pin. Code that reads
    // users by column position would therefore mix up values between the two kinds of file;
    // reading by name works for both.
    EXPECT_EQ(Names(TableInfo(file, "users")), (std::vector<std::string>{"id", "name", "pin", "is_manager", "chip"}));

    // Old rows are kept and read the defaults of the new columns.
    SQLite::Statement q(file, "SELECT number, note, pkp, storno_type, updated_at, take_date FROM orders");
    // ADD COLUMN leaves the stored rows as they are; SQLite supplies the default when an old row
    // is read. The row from 2017 thus answers "NONE" for a column that did not exist when it was
    // written.
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 7);
    EXPECT_EQ(q.getColumn(1).getString(), "old order");
    EXPECT_EQ(q.getColumn(2).getString(), "");
    EXPECT_EQ(q.getColumn(3).getString(), "NONE");
    EXPECT_EQ(q.getColumn(4).getString(), "1899-12-30 00:00:00");
    EXPECT_EQ(q.getColumn(5).getString(), "0000-00-00 00:00:00");

    // Missing tables are created whole.
    EXPECT_EQ(TableInfo(file, "closures"), ExpectedTables().back().second);
    // The indexes come after the columns they need: the old orders table got id_closure first.
    EXPECT_EQ(Indexes(file), ExpectedIndexes);
    // A failed ALTER or CREATE is logged with this mark, so zero means the upgrade went through
    // without a rejected statement.
    EXPECT_EQ(CountLogLines("... ERROR!"), 0);
}

// Guards the match between indexes and query texts. The file is new and holds no orders or
// products, so the plans show what SQLite picks from the schema and not from the amount of data.
TEST_F(SchemaTest, PerRequestLookupsUseTheIndexes) {
    TMyConnection& db = OpenNew();
    SQLite::Database file(DatabasePath(db.Hash), SQLite::OPEN_READONLY);
    const struct {
        const char* Sql;
        const char* Index;
    } cases[] = {
        {"SELECT * FROM `orders_items` WHERE `id_desk` = 3", "orders_items_id_desk"},
        {"SELECT * FROM `orders_items` WHERE `id_order` = 3", "orders_items_id_order"},
        {"SELECT * FROM `discounts` WHERE `id_desk` = 3 ORDER BY `id` ASC", "discounts_id_desk"},
        {"SELECT `real_discount` FROM `discounts` WHERE `id_order` = 3", "discounts_id_order"},
        {"SELECT * FROM `clients` WHERE `api_app_key` = 'k'", "clients_api_app_key"},
        {"SELECT `id` FROM `orders` WHERE `id_closure` = 2", "orders_id_closure"},
        {"SELECT * FROM `products` WHERE `id_category` = 2 ORDER BY `position` ASC, `id` ASC",
         "products_id_category"},
        {"SELECT `products`.*, `categories`.`color` FROM `products` LEFT JOIN `categories` ON "
         "`products`.`id_category`=`categories`.`id` ORDER BY `products`.`position` ASC, `products`.`id` ASC",
         "products_position"},
    };
    for (const auto& c : cases) {
        const std::string plan = QueryPlan(file, c.Sql);
        // Searching for "INDEX " plus the name accepts both "USING INDEX" and "USING COVERING
        // INDEX". The lookup by id_closure can give the second form, because an index entry also
        // holds the rowid, which is the id it selects.
        EXPECT_NE(plan.find(std::string("INDEX ") + c.Index), std::string::npos) << c.Sql << "\n" << plan;
        // The index must deliver the rows already in order. Index entries with equal keys are
        // ordered by rowid, which is id in these tables, so ORDER BY position, id needs no sort
        // step after products_position; within one category the two-column index does the same.
        EXPECT_EQ(plan.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos) << c.Sql << "\n" << plan;
    }
}

TEST_F(SchemaTest, LaterRunChangesNothingAndSameRunChecksEachFileOnce) {
    TMyConnection& db = OpenNew();
    const std::string first = db.Hash;
    // Repeating the check in the same run must report success too, since callers may ask again for
    // a file that is already prepared.
    EXPECT_TRUE(CreateDatabase(db));  // already checked in this run

    // A later run of the server: a new connection object opens the same file.
    std::filesystem::remove(HostLogFileName());
    db.Disconnect();
    {
        // A fresh object carries no memory of the earlier check, so it goes through the whole
        // schema again, as a restarted server would.
        TMyConnection later;
        later.SetDatabaseHash(first);
        EXPECT_TRUE(later.DbChecked());
        EXPECT_EQ(CountLogLines("ALTER TABLE"), 0);
        // The statements do run again, and IF NOT EXISTS turns them into no-ops on a complete
        // file. The counts match the fourteen tables and eight indexes listed above, so adding one
        // of either changes the number here too.
        EXPECT_EQ(CountLogLines("CREATE TABLE IF NOT EXISTS"), 14);
        EXPECT_EQ(CountLogLines("CREATE INDEX IF NOT EXISTS"), 8);
        EXPECT_EQ(CountLogLines("... ERROR!"), 0);
    }

    // A different hash in the same run: its new file gets its tables too.
    TMyConnection& again = OpenNew();
    SQLite::Database second(DatabasePath(again.Hash), SQLite::OPEN_READONLY);
    // Having checked the first file must not make the connection skip the second one: the check is
    // remembered by file, not once for the whole run.
    EXPECT_EQ(TableNames(second).size(), 14u);
}

TEST_F(SchemaTest, FieldQueries) {
    TMyConnection& db = OpenNew();
    struct Case {
        const char* Table;
        const char* Field;
        bool Exists;
        const char* Type;
    } cases[] = {
        {"orders", "pkp", true, "TEXT"},
        {"orders", "PKP", false, ""},  // exact comparison
        {"orders_items", "price", true, "FLOAT(11,2)"},
        {"products", "auto_print_on_close", true, "INT(1)"},
        {"nosuchtable", "id", false, ""},
        {"orders); DROP TABLE orders; --", "id", false, ""},
    };
    // A field that is not found gives false and an empty type, whether the table or just the
    // column is missing. Names are compared by case here, although SQLite itself treats pkp and
    // PKP as the same column.
    for (const Case& c : cases) {
        EXPECT_EQ(db.ExistsField(c.Table, c.Field), c.Exists) << c.Table << "." << c.Field;
        EXPECT_EQ(db.GetFieldType(c.Table, c.Field), c.Type) << c.Table << "." << c.Field;
    }
    // After the table name with SQL text in it, orders must still be there with its columns.
    EXPECT_TRUE(db.ExistsField("orders", "id"));
    // The log shows the table name as part of the statement text, not as a bound parameter, so an
    // odd name reaches SQLite as it was given.
    EXPECT_GT(CountLogLines("SQL: PRAGMA table_info (orders) ... DONE!"), 0);
}
