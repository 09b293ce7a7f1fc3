// The tables of a restaurant database, the columns later versions added to them and their indexes.
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "store/DBClasses.h"
#include "store/SchemaCheck.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TColumns = std::vector<std::pair<const char*, const char*>>;

// Columns added to a table that lacks the guarding column, in order.
struct TAddition {
    // The only column checked before the entry is applied: its presence stands for the whole
    // group. A file that has pkp is taken to have bkp and fik too, so a column introduced later
    // needs an entry of its own, not a place in an older group.
    const char* Guard;
    TColumns Columns;
};

// A table is described twice: Columns is what a new file gets in one CREATE TABLE, Additions is
// how an existing file catches up. CREATE TABLE IF NOT EXISTS leaves an existing table untouched,
// so a new column belongs in both lists.
struct TTable {
    // Goes into the SQL between backticks without escaping, so it must be a plain identifier.
    const char* Name;
    // The order here is the column order of a new file only. ALTER TABLE appends at the end, so an
    // upgraded file can hold the same columns in other positions; read them by name, not by a
    // fixed index.
    TColumns Columns;
    std::vector<TAddition> Additions;
};

// SQLite makes such a column the row ID itself, so the ID that ExecuteInsert answers is this one.
// AUTOINCREMENT also keeps the IDs of deleted rows from being given out again.
const char* const Id = "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT";
const char* const Text = "TEXT DEFAULT ''";
const char* const TextNull = "TEXT DEFAULT NULL";
// Has no default, so an INSERT must supply the value. SQLite refuses to add a NOT NULL column
// without a default, which is why the additions declare such columns differently: invoices_name is
// added as Text, chip with an empty default.
const char* const TextNotNull = "TEXT NOT NULL";
// The quoted zero is stored as the number 0, because the column's INTEGER affinity converts it.
// Existing rows read 0 as soon as the column is added.
const char* const Int0 = "INTEGER DEFAULT '0'";
const char* const IntNull = "INTEGER DEFAULT NULL";
const char* const IntNotNull = "INTEGER NOT NULL";
// Stays text in SQLite, which has no date type of its own. In text comparisons it sorts before
// every later date written in the same form.
const char* const Never = "DATETIME DEFAULT '0000-00-00 00:00:00'";
const char* const DateNull = "DATETIME DEFAULT NULL";
const char* const DateNotNull = "DATETIME NOT NULL";
// The default is a constant because ALTER TABLE accepts a NOT NULL column only with a non-null
// default, and refuses CURRENT_TIMESTAMP there. Several tables create updated_at as DateNull but
// add it with this declaration, so rows without a written value hold NULL in a new file and this
// date in an upgraded one.
const char* const ZeroDateNotNull = "DATETIME NOT NULL DEFAULT '1899-12-30 00:00:00'";
// SQLite takes only the REAL affinity from this type and ignores the (11,2): 10.005 is not cut to
// two decimals on storing. Rounding is up to the code that writes the value.
const char* const Amount0 = "FLOAT(11,2) DEFAULT '0'";
const char* const Float0NotNull = "FLOAT NOT NULL DEFAULT '0'";

// Both the schema pass and MissingSchemaParts work from this one list, so they agree on what a
// complete file is. It is built on the first call, which C++ makes safe between threads, and the
// reference stays valid until the program ends. Tables are created in the order listed.
const std::vector<TTable>& Tables() {
    static const std::vector<TTable> tables = {
        {"setting", {{"id", Id}, {"name", TextNotNull}, {"value", TextNull}}, {}},
        {"clients",
         {{"id", Id},
          {"api_login", TextNotNull},
          {"api_app_key", TextNotNull},
          {"device_id", TextNotNull},
          {"hash", Text},
          {"restaurant", TextNotNull},
          {"city", TextNotNull},
          {"street", TextNotNull},
          {"phone", TextNotNull},
          {"www", TextNotNull},
          {"zip", TextNotNull},
          {"default_currency_id", IntNotNull},
          {"vat_full", "INTEGER DEFAULT '20'"},
          {"vat_reduced", "INTEGER DEFAULT '15'"},
          {"vat_reduced2", "INTEGER DEFAULT '10'"},
          {"vat_reduced3", "INTEGER DEFAULT '12'"},
          {"vat_none", Int0},
          {"ic", Text},
          {"dic", Text},
          {"is_payer", Int0},
          {"invoices_name", TextNotNull},
          {"eet_enabled", Int0},
          {"eet_hash", Text},
          {"eet_valid_to", Never},
          {"eet_id_provoz", Int0},
          {"eet_id_pokl", Text},
          {"version_server", Text},
          {"version_bar", Text},
          {"tables_map", Text}},
         {{"hash", {{"hash", Text}}},
          {"vat_full", {{"vat_full", "INTEGER DEFAULT '20'"}}},
          {"vat_reduced", {{"vat_reduced", "INTEGER DEFAULT '15'"}}},
          {"vat_reduced2", {{"vat_reduced2", "INTEGER DEFAULT '10'"}}},
          {"vat_reduced3", {{"vat_reduced3", "INTEGER DEFAULT '12'"}}},
          {"vat_none", {{"vat_none", Int0}}},
          {"ic", {{"ic", Text}}},
          {"dic", {{"dic", Text}}},
          {"invoices_name", {{"invoices_name", Text}}},
          {"eet_enabled",
           {{"eet_enabled", Int0},
            {"eet_hash", Text},
            {"eet_valid_to", Never},
            {"eet_id_provoz", Int0},
            {"eet_id_pokl", Text}}},
          {"version_server", {{"version_server", Text}, {"version_bar", Text}}},
          {"tables_map", {{"tables_map", Text}}},
          {"is_payer", {{"is_payer", Int0}}}}},
        {"categories",
         {{"id", Id},
          {"name", TextNotNull},
          {"color", "TEXT NOT NULL DEFAULT ''"},
          {"position", Int0},
          {"description", Text},
          {"date_create", DateNotNull},
          {"date_update", DateNotNull},
          {"updated_at", ZeroDateNotNull}},
         {{"position", {{"position", Int0}}},
          {"description", {{"description", Text}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"desks",
         {{"id", Id},
          {"id_order", IntNull},
          {"name", TextNull},
          {"note", Text},
          {"type", Text},
          {"startup", Int0},
          {"created_by", Int0},
          {"created_at", DateNull},
          {"updated_at", DateNull},
          {"closed", DateNull}},
         {{"created_by", {{"created_by", Int0}}},
          {"created_at", {{"created_at", DateNull}}},
          {"note", {{"note", Text}}},
          {"type", {{"type", Text}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"orders",
         {{"id", Id},
          {"id_desk", IntNull},
          {"id_closure", Int0},
          {"id_in_quelmar", Int0},
          {"number", IntNull},
          {"type", Text},
          {"source", Text},
          {"payment_method", Text},
          {"desk_name", Text},
          {"desk_type", Text},
          {"desk_created_by", Int0},
          {"desk_created_at", DateNull},
          {"note", Text},
          {"sync_type", Text},
          {"uuid", Text},
          {"eet_enabled", Int0},
          {"eet_synced", Never},
          {"eet_message", Text},
          {"pkp", Text},
          {"bkp", Text},
          {"fik", Text},
          {"synced", Int0},
          {"qm_synced", Never},
          {"take_date", Never},
          {"datetime_local", DateNull},
          {"updated_at", DateNull},
          {"closed", DateNull},
          {"created_by", Int0},
          {"created_at", DateNull},
          {"storno_type", "TEXT DEFAULT 'NONE'"},
          {"storno_id", Int0},
          {"request_uuid", Text}},
         {{"synced", {{"synced", Int0}}},
          {"sync_type", {{"sync_type", Text}}},
          {"uuid", {{"uuid", Text}}},
          {"eet_synced", {{"eet_synced", Never}}},
          {"pkp", {{"pkp", Text}, {"bkp", Text}, {"fik", Text}}},
          {"qm_synced", {{"qm_synced", Never}}},
          {"eet_message", {{"eet_message", Text}}},
          {"eet_enabled", {{"eet_enabled", Int0}}},
          {"take_date", {{"take_date", Never}}},
          {"id_closure", {{"id_closure", Int0}}},
          {"id_in_quelmar", {{"id_in_quelmar", Int0}}},
          {"storno_type", {{"storno_type", "TEXT DEFAULT 'NONE'"}}},
          {"storno_id", {{"storno_id", Int0}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}},
          // the terminal's "request_uuid" of the payment that made the order
          {"request_uuid", {{"request_uuid", Text}}}}},
        {"orders_items",
         {{"id", Id},
          {"id_desk", Int0},
          {"id_order", Int0},
          {"id_product", Int0},
          {"id_group", Int0},
          {"id_sub_group", Int0},
          {"name", Text},
          {"price", Amount0},
          {"vat", "FLOAT(11,2) DEFAULT '21'"},
          {"vat_type", Text},
          {"count", Amount0},
          {"closed_count", Amount0},
          {"in_stocks", Amount0},
          {"is_takeaway", "INTEGER NULL DEFAULT '0'"},
          {"is_half", "INTEGER NULL DEFAULT '0'"},
          {"discount_type", Text},
          {"discount", Amount0},
          {"real_discount", Amount0},
          {"discount_created_by", Int0},
          {"updated_at", DateNull},
          {"to_remove", Int0}},
         {{"id_sub_group", {{"id_sub_group", Int0}}},
          {"id_group", {{"id_group", Int0}}},
          {"is_takeaway", {{"is_takeaway", Int0}}},
          {"vat", {{"vat", "FLOAT(11,2) DEFAULT '21'"}}},
          {"vat_type", {{"vat_type", Text}}},
          {"to_remove", {{"to_remove", Int0}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"discounts",
         {{"id", Id},
          {"id_desk", IntNotNull},
          {"id_order", IntNotNull},
          {"id_product", IntNotNull},
          {"product_count", Amount0},
          {"discount_type", TextNotNull},
          {"discount", Amount0},
          {"real_discount", Amount0},
          {"updated_at", DateNull},
          {"created_by", Int0}},
         {{"real_discount", {{"real_discount", Amount0}}},
          {"product_count", {{"product_count", Amount0}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"products",
         {{"id", Id},
          {"id_category", IntNotNull},
          {"name", TextNotNull},
          {"position", Int0},
          {"price_normal", "FLOAT(11,2) DEFAULT NULL"},
          {"price_delivery", "FLOAT(11,2) DEFAULT NULL"},
          {"half_price_normal", Amount0},
          {"half_price_delivery", Amount0},
          {"vat_normal", "TEXT NOT NULL DEFAULT 'FULL'"},
          {"vat_takeaway", "TEXT NOT NULL DEFAULT 'FULL'"},
          {"ean", "TEXT NOT NULL DEFAULT ''"},
          {"plu", "TEXT NOT NULL DEFAULT ''"},
          {"updated_at", DateNull},
          {"auto_print_on_close", "INT(1) NOT NULL DEFAULT '0'"}},
         {{"vat_normal", {{"vat_normal", "TEXT NOT NULL DEFAULT 'FULL'"}}},
          {"vat_takeaway", {{"vat_takeaway", "TEXT NOT NULL DEFAULT 'FULL'"}}},
          {"half_price_normal", {{"half_price_normal", Amount0}}},
          {"half_price_delivery", {{"half_price_delivery", Amount0}}},
          {"auto_print_on_close", {{"auto_print_on_close", "INT(1) NOT NULL DEFAULT '0'"}}},
          {"position", {{"position", Int0}}},
          {"ean", {{"ean", "TEXT NOT NULL DEFAULT ''"}}},
          {"plu", {{"plu", "TEXT NOT NULL DEFAULT ''"}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"users",
         {{"id", Id}, {"name", TextNotNull}, {"chip", TextNotNull}, {"pin", IntNotNull}, {"is_manager", IntNotNull}},
         {{"chip", {{"chip", "TEXT NOT NULL DEFAULT ''"}}}}},
        {"timeline", {{"id", Id}, {"action", TextNotNull}, {"user_id", IntNotNull}, {"created", TextNotNull}}, {}},
        {"currencies",
         {{"id", Id},
          {"code", TextNotNull},
          {"display", TextNotNull},
          {"convert_kc", "FLOAT NOT NULL"},
          {"format", TextNotNull}},
         {}},
        {"warehouse", {{"id", Id}, {"id_product", IntNotNull}, {"count", "FLOAT NOT NULL"}}, {}},
        {"storno",
         {{"id", Id},
          {"id_user", "INT NOT NULL DEFAULT '0'"},
          {"id_product", "INT NOT NULL DEFAULT '0'"},
          {"id_closure", Int0},
          {"name", "TEXT NOT NULL DEFAULT ''"},
          {"count", Float0NotNull},
          {"price", Float0NotNull},
          {"to_warehouse", "INT(1) NOT NULL DEFAULT '0'"},
          {"closed", DateNotNull},
          {"updated_at", DateNotNull},
          {"created_at", DateNotNull}},
         {{"closed", {{"closed", ZeroDateNotNull}}},
          {"id_closure", {{"id_closure", Int0}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
        {"closures",
         {{"id", Id},
          {"id_user", "INT NOT NULL DEFAULT '0'"},
          {"sum_cash", Float0NotNull},
          {"sum_credit_card", Float0NotNull},
          {"sum_food_vouchers", Float0NotNull},
          {"sum_complete", Float0NotNull},
          {"sum_not_payed", Float0NotNull},
          {"sum_gratis", Float0NotNull},
          {"sum_delivery_normal", Float0NotNull},
          {"sum_delivery_takeaway", Float0NotNull},
          {"sum_storno_count", Float0NotNull},
          {"sum_storno", Float0NotNull},
          {"synced_at", "DATETIME NULL"},
          {"updated_at", DateNull},
          {"created_at", "DATETIME NULL"}},
         {{"sum_delivery_normal", {{"sum_delivery_normal", Float0NotNull}}},
          {"sum_delivery_takeaway", {{"sum_delivery_takeaway", Float0NotNull}}},
          {"updated_at", {{"updated_at", ZeroDateNotNull}}}}},
    };
    return tables;
}

// Indexes for the lookups requests make: a terminal by its key, a desk's and an order's lines and
// discounts, a category's products and the menu in its order, a closure's orders. A file that lacks
// one gets it when the pass next runs on it, after its table's columns are complete.
struct TIndex {
    // Must match the Name of a TTable exactly, including case; an index naming another table would
    // not be created.
    const char* Table;
    // Index names are shared by the whole database file, hence the table name in front. IF NOT
    // EXISTS looks at the name alone, so an index whose columns change needs a new name to reach
    // files that already have the old one.
    const char* Name;
    // Placed between the parentheses as it is, so it brings its own backticks and commas and can
    // name several columns.
    const char* Columns;
};

// The order of columns within an index matters: `id_category`, `position` finds a category's
// products already sorted by position, and also serves a lookup by category alone. It cannot sort
// the whole menu by position, which is what products_position is for.
const TIndex Indexes[] = {
    {"clients", "clients_api_app_key", "`api_app_key`"},
    {"orders", "orders_id_closure", "`id_closure`"},
    {"orders_items", "orders_items_id_desk", "`id_desk`"},
    {"orders_items", "orders_items_id_order", "`id_order`"},
    {"discounts", "discounts_id_desk", "`id_desk`"},
    {"discounts", "discounts_id_order", "`id_order`"},
    {"products", "products_id_category", "`id_category`, `position`"},
    {"products", "products_position", "`position`"},
};

// Call it after RunAdditions: in an older file an indexed column such as id_closure of orders may
// exist only once the additions have run, and CREATE INDEX fails on an unknown column. Indexes
// already present are left alone, so repeated runs do no harm.
void CreateIndexes(TMyConnection& aConnection, const TTable& aTable) {
    // The comparison goes through string_view because two const char pointers would be compared by
    // address, not by their text.
    for (const TIndex& index : Indexes)
        if (std::string_view(index.Table) == aTable.Name)
            aConnection.Execute(std::string("CREATE INDEX IF NOT EXISTS `") + index.Name + "` ON `" + index.Table +
                                "` (" + index.Columns + ")");
}

// Joins the names and declarations in list order. For warehouse the result is CREATE TABLE IF NOT
// EXISTS `warehouse` (`id` INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, `id_product` INTEGER NOT
// NULL, `count` FLOAT NOT NULL). Names and types cannot be bound as parameters, so they must come
// from the constants above, not from input.
std::string CreateStatement(const TTable& aTable) {
    std::string sql = std::string("CREATE TABLE IF NOT EXISTS `") + aTable.Name + "` (";
    for (size_t i = 0; i < aTable.Columns.size(); ++i) {
        // The separator goes before each column but the first, as SQLite rejects a comma before
        // the closing parenthesis.
        if (i > 0) sql += ", ";
        sql += std::string("`") + aTable.Columns[i].first + "` " + aTable.Columns[i].second;
    }
    return sql + ")";
}

// Brings an existing table up to the current columns. An orders table without pkp gets three ALTER
// TABLE statements, for pkp, bkp and fik; one that has it gets none for that entry. A table just
// made by CreateStatement already has every guard column, so nothing is altered.
void RunAdditions(TMyConnection& aConnection, const TTable& aTable) {
    for (const TAddition& addition : aTable.Additions) {
        // SQLite has no IF NOT EXISTS for ADD COLUMN and reports a duplicate name as an error, so
        // the check has to come first.
        if (aConnection.ExistsField(aTable.Name, addition.Guard)) continue;
        // One statement per column, because SQLite's ALTER TABLE adds a single column at a time.
        for (const auto& [name, declaration] : addition.Columns)
            aConnection.Execute(std::string("ALTER TABLE `") + aTable.Name + "` ADD COLUMN `" + name + "` " +
                                declaration);
    }
}

}  // namespace

// The answer does not tell success from failure: false means either that the lock was not obtained
// within 10000 ms or that the pass has just run.
bool CreateDatabase(TMyConnection& aConnection) {
    // Held until the function returns, so no other thread uses this connection while its tables
    // are half upgraded. The lock is recursive, so the Execute and ExistsField calls below can
    // take it again on this thread.
    auto hold = aConnection.Hold(TMyConnection::ReadWait);
    if (!hold.Owned()) return false;
    // Asked only once the lock is held: a second thread that waited here during the pass then
    // finds the file checked and does not repeat the work.
    if (aConnection.DbChecked()) return true;
    GetFormServerLog().ShowLog("Kontroluji (Vytvářím) DB na " + aConnection.DatabaseFile(), LOG_LEVEL_HIGH);

    const auto& tables = Tables();
    for (const TTable& table : tables) {
        const std::string name = table.Name;
        // The clients table gets its additions and indexes in a try block of its own further down,
        // so that creating and altering it are logged separately and its errors also reach the
        // error log.
        const bool isClients = name == "clients";
        try {
            // Execute reports a failed statement in its own log line and by its answer instead of
            // throwing, so the pass carries on with the next step.
            aConnection.Execute(CreateStatement(table));
            // The setting table has neither additions nor indexes, so skipping it loses nothing.
            // Should it ever get some, this condition has to change or they will not be applied.
            if (name != "setting" && !isClients) {
                RunAdditions(aConnection, table);
                CreateIndexes(aConnection, table);
            }
            SaveLog("Done! Table `" + name + "` created");
            if (isClients) GetFormServerLog().ShowLog("Tabulka clients byla vytvorena !", LOG_LEVEL_LOW);
        } catch (const std::exception& e) {
            LogException("", e);
            SaveLog("Error! Table `" + name + "` could not be created! " + e.what());
            if (isClients) SaveErrorLog("Error! Table `" + name + "` could not be created! " + e.what());
        }
        // Everything below in the loop is for clients alone; the other tables were completed in
        // the block above.
        if (!isClients) continue;
        try {
            RunAdditions(aConnection, table);
            CreateIndexes(aConnection, table);
            GetFormServerLog().ShowLog("Tabulka clients byla upravena !", LOG_LEVEL_LOW);
        } catch (const std::exception& e) {
            LogException("", e);
            SaveErrorLog(e.what());
            SaveErrorLog("Error ! Alter table clients !");
        }
    }
    // Recorded after the loop, under the file's path, so returning to this file later on the same
    // connection skips the pass. The set belongs to the connection object: another connection to
    // the same file runs its own pass.
    aConnection.FCheckedFiles.insert(aConnection.DatabaseFile());
    return false;
}

// Compares a file with Tables() without changing it. The result names a lacking table as
// "warehouse" and a lacking column as "orders.number"; an empty result means all tables and
// columns are there. Declared types and indexes are not compared. It works on the SQLite handle
// directly and takes no TMyConnection lock, and SQLite's exceptions pass to the caller.
std::vector<std::string> MissingSchemaParts(SQLite::Database& aDatabase) {
    std::vector<std::string> missing;
    for (const TTable& table : Tables()) {
        // Names are compared here with their case, although SQLite itself ignores case in column
        // names.
        std::set<std::string> columns;
        SQLite::Statement info(aDatabase, std::string("PRAGMA table_info(`") + table.Name + "`)");
        while (info.executeStep()) columns.insert(info.getColumn(1).getString());
        // A table in SQLite has at least one column, so no rows means no table. Only the table is
        // reported then, without a line for each of its columns.
        if (columns.empty()) {
            missing.push_back(table.Name);
            continue;
        }
        for (const auto& [name, declaration] : table.Columns)
            if (!columns.count(name)) missing.push_back(std::string(table.Name) + "." + name);
        // A lacking column that stands in both lists is found by both loops, so the result can
        // name it twice; do not take its size as the number of lacking parts.
        for (const TAddition& addition : table.Additions)
            for (const auto& [name, declaration] : addition.Columns)
                if (!columns.count(name)) missing.push_back(std::string(table.Name) + "." + name);
    }
    return missing;
}
