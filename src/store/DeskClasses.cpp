#include "store/DeskClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/ServerLog.h"
#include "store/OrdersBase.h"
#include "store/RecordJson.h"
#include "store/WarehouseClasses.h"

#include <vector>

TDataDesk::TDataDesk() {
    TableName = TableNameDesks;
    TDataDesk::ClearData();
}

void TDataDesk::ClearData() {
    TData::ClearData();
    IDOrder = 0;
    Name = "";
    Note.clear();
    DeskType.clear();
    Startup = false;
    Closed = 0;
    CreatedBy = 0;
    CreatedAt = 0;
    UpdatedAt = 0;
    _SumPrice = 0;
}

void TDataDesk::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TDataDesk*>(&aData)) {
        IDOrder = other->IDOrder;
        Name = other->Name;
        Note = other->Note;
        DeskType = other->DeskType;
        Startup = other->Startup;
        Closed = other->Closed;
        CreatedBy = other->CreatedBy;
        CreatedAt = other->CreatedAt;
        UpdatedAt = other->UpdatedAt;
        _SumPrice = other->_SumPrice;
    }
}

std::unique_ptr<TData> TDataDesk::Clone() const { return CloneAs<TDataDesk>(); }

void TDataDesk::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        IDOrder = aDataResult.FieldByName("id_order").AsInteger();
        Name = aDataResult.FieldByName("name").AsString();
        Note = aDataResult.FieldByName("note").AsString();
        DeskType = aDataResult.FieldByName("type").AsString();
        Startup = aDataResult.FieldByName("startup").AsBoolean();
        Closed = aDataResult.FieldByName("closed").AsDateTime();
        CreatedBy = IntegerTextOrZero(aDataResult.FieldByName("created_by").AsString());
        CreatedAt = aDataResult.FieldByName("created_at").AsDateTime();
        UpdatedAt = aDataResult.FieldByName("updated_at").AsDateTime();
    } catch (const std::exception&) {
        ClearData();
    }
}

void TDataDesk::GetDataOfID(int aID) { GetData("SELECT * FROM `desks` WHERE `id` = ? LIMIT 1", {aID}); }

void TDataDesk::GetDataOfName(const std::string& aName) {
    GetData("SELECT * FROM `desks` WHERE `name` = ? LIMIT 1", {UpdateStringToSQL(aName)});
}

void TDataDesk::GetDataStartup() { GetData("SELECT * FROM `desks` WHERE `startup` = ? LIMIT 1", {"1"}); }

bool TDataDesk::Assign(const TJson& aJsonValue) {
    try {
        if (!aJsonValue.is_object()) throw EConvertError("The desk is not a JSON object");
        for (const auto& member : aJsonValue.items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id") ID = JsonStrictInt(value);
            else if (key == "order_id") IDOrder = JsonStrictInt(value);
            else if (key == "name") Name = JsonValueText(value);
            else if (key == "note") Note = JsonValueText(value);
            else if (key == "type") DeskType = JsonValueText(value);
            else if (key == "startup") Startup = value.is_boolean() && value.get<bool>();
            else if (key == "closed") Closed = ISOStrToDateTime(JsonValueText(value));
            else if (key == "created_by") CreatedBy = JsonStrictInt(value);
            else if (key == "created_at") CreatedAt = ISOStrToDateTime(JsonValueText(value));
            else if (key == "updated_at") UpdatedAt = ISOStrToDateTime(JsonValueText(value));
            else if (key == "sum_price") _SumPrice = JsonStrictInt(value);
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat stolu z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

namespace {

// A desk's sums, as the statements below answer them for the desk "?" or, in the desk list, for
// each desk `d`: the items' price x count minus their discounts, and the desk discounts.
const char* const ItemsSum = "SELECT SUM(`price` * `count`) - SUM(`real_discount`) FROM `orders_items` "
                             "WHERE `id_desk` = ";
const char* const DiscountsSum = "SELECT SUM(`real_discount`) FROM `discounts` WHERE `id_desk` = ";

// The desk's sum from the two sums' texts ("" when the desk has no rows).
long double SumPrice(const std::string& aItemsSum, const std::string& aDiscountsSum) {
    long double sum = 0;
    if (!aItemsSum.empty()) sum = MyStrToFloat(aItemsSum);
    if (!aDiscountsSum.empty()) sum -= MyStrToFloat(aDiscountsSum);
    return sum;
}

} // namespace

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

std::vector<TListedDesk> ReadListedDesks() {
    static const std::string select =
        "SELECT `d`.*, (SELECT COUNT(*) FROM `orders_items` WHERE `id_desk` = `d`.`id`) AS `_items_count`, (" +
        std::string(ItemsSum) + "`d`.`id`) AS `_items_sum`, (" + DiscountsSum +
        "`d`.`id`) AS `_discounts_sum` FROM `desks` `d` WHERE `d`.`closed` < ? OR `d`.`startup` = ?";
    std::vector<TListedDesk> desks;
    auto rows = Connection().Query(select, {DateTimeToISOStr(DateTimeNotSetLimit), "1"});
    const int count = rows->FieldIndex("_items_count");
    const int itemsSum = rows->FieldIndex("_items_sum");
    const int discountsSum = rows->FieldIndex("_discounts_sum");
    for (; !rows->Eof(); rows->Next()) {
        TListedDesk& listed = desks.emplace_back();
        listed.Desk.GetDataOfRow(*rows);
        listed.ItemsCount = IntegerTextOrZero(rows->Field(count).AsString());
        try {
            listed.SumPrice = SumPrice(rows->Field(itemsSum).AsString(), rows->Field(discountsSum).AsString());
        } catch (const std::exception& e) {
            LogException("GetSumPrice. ", e);
        }
    }
    return desks;
}

bool TDataDesk::SaveToWarehouse() {
    std::vector<std::unique_ptr<TDataOrderItem>> items;
    try {
        TMyConnection* db = GetConnection();
        if (!db) return false;
        auto rows = db->Query("SELECT * FROM `orders_items` WHERE `id_desk` = ? AND `id_product` <> ?", {ID, "0"});
        for (; !rows->Eof(); rows->Next()) {
            items.push_back(std::make_unique<TDataOrderItem>());
            items.back()->GetDataOfRow(*rows);
        }
    } catch (const std::exception& e) {
        LogException("SaveToWarehouse. ", e);
        return false;
    }
    bool ok = true;
    for (const auto& item : items) {
        const long double difference = item->Count - item->ClosedCount;
        if (difference == 0) continue;
        TDataWarehouse movement;
        movement.IDProduct = item->IDProduct;
        movement.Count = difference;
        if (!movement.Save()) ok = false;
    }
    return ok;
}

bool TDataDesk::SaveClosed() {
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `orders_items` SET `closed_count` = `count`, `updated_at` = ? WHERE `id_desk` = ?",
                             {DateTimeToISOStr(Now()), ID});
}

bool TDataDesk::Save() {
    try {
        TMyConnection* db = &Connection();
        TDBHold hold = db->Hold();
        if (!hold.Owned()) throw EDatabaseError("Nedočkal jsem se přistupu k DB");
        TDataDesk stored;
        stored.GetDataOfID(ID);
        if (IsDateTimeSet(Closed)) Note.clear();
        if (DeskType.empty()) DeskType = DeskType_Table;
        TSQLParams values = {IDOrder,
                             UpdateStringToSQL(Name),
                             UpdateStringToSQL(Note),
                             UpdateStringToSQL(DeskType),
                             BooleanToStrInt(Startup),
                             DateTimeToISOStr(Closed),
                             CreatedBy,
                             DateTimeToISOStr(CreatedAt)};
        if (stored.Exists) {
            values.push_back(DateTimeToISOStr(Now()));
            values.push_back(stored.ID);
            if (!db->Execute("UPDATE `desks` SET `id_order` = ?, `name` = ?, `note` = ?, `type` = ?, `startup` = ?, "
                             "`closed` = ?, `created_by` = ?, `created_at` = ?, `updated_at` = ? WHERE `id` = ?",
                             values))
                throw EDatabaseError("Příkaz UPDATE se nepodařilo provést");
        } else {
            values.push_back(DateTimeToISOStr(CreatedAt));
            long long id = db->ExecuteInsert("INSERT INTO `desks` (`id_order`, `name`, `note`, `type`, `startup`, "
                                             "`closed`, `created_by`, `created_at`, `updated_at`) "
                                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                             values);
            if (id <= 0) throw EDatabaseError("Příkaz INSERT se nepodařilo provést");
            ID = static_cast<int>(id);
        }
        GetDataOfID(ID);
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
    Closed = 0;
    UpdatedAt = Now();
    return Save();
}
