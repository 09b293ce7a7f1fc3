/*
 * Maps the desk record to its table row and JSON form, sums what a desk holds and passes changed
 * item counts on to stock. The list readers compute counts and sums in subqueries of one statement
 * instead of asking again for each desk. SaveToWarehouse books the gap between an item's count and
 * closed_count, and SaveClosed then levels the two. That order matters: levelling first would
 * leave no gap to book.
 */
#include "store/DeskClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "store/OrdersBase.h"
#include "store/RecordJson.h"
#include "store/WarehouseClasses.h"

#include <vector>

const TRecordColumns<TDeskFields>& TDataDesk::Columns() {
    using F = TDeskFields;
    // Built on the first call and shared by all desks afterwards.
    static const TRecordColumns<F> columns(TableNameDesks, {
        Column<&F::IDOrder>("id_order"),
        Column<&F::Name>("name"),
        Column<&F::Note>("note"),
        Column<&F::DeskType>("type"),
        Column<&F::Startup>("startup"),
        Column<&F::Closed>("closed"),
        Column<&F::CreatedBy, ColumnKind::IntText>("created_by"),
        Column<&F::CreatedAt>("created_at"),
        // A new row takes it from created_at.
        Column<&F::UpdatedAt>("updated_at")
            .WrittenAs([](const F& aDesk) { return ColumnKind::Date::Bind(aDesk.CreatedAt); }, NowText<F>),
    });
    return columns;
}

// Replaces the base version without its clearing and its aID > 0 test, so an id of 0 is looked up
// too.
void TDataDesk::GetDataOfID(int aID) { GetData("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", {aID}); }

void TDataDesk::GetDataOfName(const std::string& aName) {
    GetData("SELECT * FROM `desks` WHERE `name` = ? LIMIT 1", {UpdateStringToSQL(aName)});
}

void TDataDesk::GetDataStartup() { GetData("SELECT * FROM `desks` WHERE `startup` = ? LIMIT 1", {"1"}); }

bool TDataDesk::Assign(const TJson& aJsonValue) {
    using F = TDeskFields;
    // JSON names are not always column names: IDOrder is "order_id" here but "id_order" in the
    // table, and _SumPrice has no column at all.
    return ReadJsonRecord(aJsonValue, {
        JsonMember<&F::IDOrder, JsonKind::Int>("order_id"),
        JsonMember<&F::Name, JsonKind::Text>("name"),
        JsonMember<&F::Note, JsonKind::Text>("note"),
        JsonMember<&F::DeskType, JsonKind::Text>("type"),
        JsonMember<&F::Startup, JsonKind::Literal>("startup"),
        JsonMember<&F::Closed, JsonKind::Date>("closed"),
        JsonMember<&F::CreatedBy, JsonKind::Int>("created_by"),
        JsonMember<&F::CreatedAt, JsonKind::Date>("created_at"),
        JsonMember<&F::UpdatedAt, JsonKind::Date>("updated_at"),
        JsonMember<&F::_SumPrice, JsonKind::Int>("sum_price"),
    }, "The desk is not a JSON object", "Při načtení dat stolu z JSONu došlo k chybě: ");
}

namespace {

// A desk's sums, as the statements below answer them for the desk "?" or, in the desk list, for
// each desk `d`: the items' price x count minus their discounts, and the desk discounts.
const char* const ItemsSum = "SELECT SUM(`price` * `count`) - SUM(`real_discount`) FROM `orders_items` "
                             "WHERE `id_desk` = ";
// Both texts stop after the equals sign so that the caller can append either "?" or the outer
// desk's id.
const char* const DiscountsSum = "SELECT SUM(`real_discount`) FROM `discounts` WHERE `id_desk` = ";

// The desk's sum from the two sums' texts ("" when the desk has no rows).
long double SumPrice(const std::string& aItemsSum, const std::string& aDiscountsSum) {
    // Items of 250.5 and discounts of 20 give 230.5. With no items the discounts still count and
    // give -20.
    long double sum = 0;
    if (!aItemsSum.empty()) sum = MyStrToFloat(aItemsSum);
    if (!aDiscountsSum.empty()) sum -= MyStrToFloat(aDiscountsSum);
    return sum;
}

} // namespace

// Counts rows, not pieces, despite the column alias: an item with count 3 adds 1. The answer 0 can
// mean no items, no connection or a failed query.
int TDataDesk::GetItemsCount() {
    try {
        TMyConnection* db = GetConnection();
        if (!db) return 0;
        auto rows = db->Query("SELECT COUNT(*) AS `sumprice` FROM `orders_items` WHERE `id_desk` = ?", {ID});
        if (rows->Eof()) return 0;
        return IntegerTextOrZero(rows->FieldByName("sumprice").AsString());
    } catch (const std::exception& e) {
        LogException("GetItemsCount. ", e);
        return 0;
    }
}

long double TDataDesk::GetSumPrice() {
    try {
        TMyConnection* db = GetConnection();
        if (!db) return 0;
        std::string items;
        {
            // The inner block releases the first result before the second query starts on the same
            // connection.
            auto rows = db->Query(std::string(ItemsSum) + "?", {ID});
            if (!rows->Eof()) items = rows->Field(0).AsString();
        }
        auto rows = db->Query(std::string(DiscountsSum) + "?", {ID});
        return SumPrice(items, rows->Eof() ? std::string() : rows->Field(0).AsString());
    } catch (const std::exception& e) {
        LogException("GetSumPrice. ", e);
        return 0;
    }
}

std::vector<std::unique_ptr<TDataDesk>> ReadAllDesks() {
    return ReadRecords<TDataDesk>("SELECT * FROM `desks` ORDER BY `id`");
}

std::vector<TListedDesk> ReadListedDesks() {
    // Uses the same sum texts as GetSumPrice, so both follow one formula. The aliases begin with
    // an underscore and stand beside the desk's own columns, which GetDataOfRow reads by name.
    static const std::string select =
        "SELECT `d`.*, (SELECT COUNT(*) FROM `orders_items` WHERE `id_desk` = `d`.`id`) AS `_items_count`, (" +
        std::string(ItemsSum) + "`d`.`id`) AS `_items_sum`, (" + DiscountsSum +
        "`d`.`id`) AS `_discounts_sum` FROM `desks` `d` WHERE `d`.`closed` < ? OR `d`.`startup` = ?";
    std::vector<TListedDesk> desks;
    // The values follow the order of the question marks: the date limit, then the start-up flag.
    // Dates are compared as ISO text, whose text order is date order.
    auto rows = Connection().Query(select, {DateTimeToISOStr(DateTimeNotSetLimit), "1"});
    // Positions are looked up once, before the loop, rather than by name on each row.
    const int count = rows->FieldIndex("_items_count");
    const int itemsSum = rows->FieldIndex("_items_sum");
    const int discountsSum = rows->FieldIndex("_discounts_sum");
    for (; !rows->Eof(); rows->Next()) {
        TListedDesk& listed = desks.emplace_back();
        listed.Desk.GetDataOfRow(*rows);
        listed.ItemsCount = IntegerTextOrZero(rows->Field(count).AsString());
        // A sum that cannot be read is logged and stays 0, so one bad desk does not cost the
        // caller the whole list.
        try {
            listed.SumPrice = SumPrice(rows->Field(itemsSum).AsString(), rows->Field(discountsSum).AsString());
        } catch (const std::exception& e) {
            LogException("GetSumPrice. ", e);
        }
    }
    return desks;
}

// Items and discounts are summed in separate subqueries because joining both tables would multiply
// rows: with 2 items and 3 discounts, each item would count three times. products_count needs no
// IFNULL, since the WHERE clause lets through just desks whose counts add up to more than 0. A
// desk with counts 1 and -1 is therefore left out.
std::vector<TOpenDeskSums> ReadOpenDesksWithItems() {
    // SUM over no rows is NULL, and subtracting NULL gives NULL, so IFNULL keeps the sum of a desk
    // without discounts. Each part is rounded before the subtraction: items of 100.004 and a
    // discount of 10.006 give 100.00 - 10.01 = 89.99, where GetSumPrice answers 89.998.
    static const char* const select =
        "SELECT d.`id` AS id, d.`name` AS name, d.`created_at` AS created_at, d.`created_by` AS created_by, "
        "(SELECT IFNULL(ROUND(SUM(i.`price` * i.`count` - i.`real_discount`), 2), 0) FROM `orders_items` i "
        "WHERE i.`id_desk` = d.`id`) - "
        "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) AS sum, "
        "(SELECT SUM(i.`count`) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) AS products_count, "
        "(SELECT IFNULL(ROUND(SUM(i.`real_discount`), 2), 0) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) + "
        "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) "
        "AS discounts, "
        "(SELECT IFNULL(ROUND(SUM(s.`real_discount`), 2), 0) FROM `discounts` s WHERE s.`id_desk` = d.`id`) "
        "AS discounts_only_table "
        "FROM `desks` d WHERE (d.`closed` < '1900-01-01' OR d.`startup` = 1) "
        "AND (SELECT IFNULL(SUM(i.`count`), 0) FROM `orders_items` i WHERE i.`id_desk` = d.`id`) > 0 "
        "ORDER BY d.`id`";
    std::vector<TOpenDeskSums> desks;
    auto rows = Connection().Query(select);
    for (; !rows->Eof(); rows->Next()) {
        TOpenDeskSums& desk = desks.emplace_back();
        desk.ID = rows->FieldByName("id").AsString();
        desk.Sum = rows->FieldByName("sum").AsFloat();
        desk.ProductsCount = rows->FieldByName("products_count").AsFloat();
        desk.Name = rows->FieldByName("name").AsString();
        desk.CreatedAt = rows->FieldByName("created_at").AsString();
        desk.CreatedBy = rows->FieldByName("created_by").AsString();
        desk.Discounts = rows->FieldByName("discounts").AsFloat();
        desk.DiscountsOnlyTable = rows->FieldByName("discounts_only_table").AsFloat();
    }
    return desks;
}

std::vector<TOpenDeskLine> ReadOpenDeskLines(long long aIDDesk) {
    std::vector<TOpenDeskLine> lines;
    auto rows = Connection().Query("SELECT `id`, `id_product`, `name`, `price`, `count`, `real_discount` "
                                   "FROM `orders_items` WHERE `id_desk` = ? ORDER BY `id`",
                                   {aIDDesk});
    // Fields are read by position, so the SELECT list and the member order of TOpenDeskLine must
    // change together.
    for (; !rows->Eof(); rows->Next())
        lines.push_back({rows->Field(0).AsString(), rows->Field(1).AsString(), rows->Field(2).AsString(),
                         rows->Field(3).AsFloat(), rows->Field(4).AsFloat(), rows->Field(5).AsFloat()});
    return lines;
}

// Leaves closed_count untouched, so a second call before SaveClosed books the same differences
// again.
bool TDataDesk::SaveToWarehouse() {
    std::vector<std::unique_ptr<TDataOrderItem>> items;
    try {
        // All items are read before the first movement is saved, so the query is over by then. A
        // product id of 0 marks an item with no product to move.
        items = ReadRecords<TDataOrderItem>("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` <> ?",
                                            {ID, "0"});
    } catch (const std::exception& e) {
        LogException("SaveToWarehouse. ", e);
        return false;
    }
    bool ok = true;
    for (const auto& item : items) {
        // Count 3 with ClosedCount 1 books 2; count 1 with ClosedCount 3 books -2; equal counts
        // book nothing.
        const long double difference = item->Count - item->ClosedCount;
        if (difference == 0) continue;
        TDataWarehouse movement;
        movement.IDProduct = item->IDProduct;
        movement.Count = difference;
        // One failure does not stop the remaining items; it just turns the final answer to false.
        if (!movement.Save()) ok = false;
    }
    return ok;
}

bool TDataDesk::SaveClosed() {
    TMyConnection* db = GetConnection();
    // Covers items without a product as well, which SaveToWarehouse passes over.
    return db && db->Execute("UPDATE `orders_items` SET `closed_count` = `count`, `updated_at` = ? WHERE `id_desk` = ?",
                             {DateTimeToISOStr(Now()), ID});
}

bool TDataDesk::Save() {
    try {
        // Note and type are settled before SaveRow so that the row receives them. Both changes
        // stay in the record even if saving then fails.
        if (IsDateTimeSet(Closed)) Note.clear();
        if (DeskType.empty()) DeskType = DeskType_Table;
        SaveRow();
        return true;
    } catch (const std::exception& e) {
        LogException("Při ukládání stolu došlo k chybě. ", e);
        Chyba("Při ukládání stolu došlo k chybě");
        return false;
    }
}

bool TDataDesk::SaveCreated(int aIDUser) {
    CreatedAt = Now();
    CreatedBy = aIDUser;
    // Must come before Save, which would otherwise take the desk for closed and clear its note.
    Closed = 0;
    UpdatedAt = Now();
    return Save();
}
