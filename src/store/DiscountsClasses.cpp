/*
 * Loads, saves and converts discount rows, with one table binding the fields to SQL columns and
 * another binding them to JSON members. The shared record code walks these tables, so a new field
 * needs an entry in each form it should appear in. The functions at the end work on a whole order
 * or desk. Replacing a desk's discounts needs the order mark, save, delete, because an id_order of
 * -1 is what tells the old rows from the new.
 */
#include "store/DiscountsClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/RecordJson.h"

TDataDiscount::TDataDiscount() { UpdatedAt = Now(); }

const TRecordColumns<TDiscountFields>& TDataDiscount::Columns() {
    using F = TDiscountFields;
    static const TRecordColumns<F> columns(TableNameDiscounts, {
        Column<&F::IDDesk>("id_desk"),
        Column<&F::IDOrder>("id_order"),
        Column<&F::IDProduct>("id_product"),
        Column<&F::ProductCount, ColumnKind::FloatRegional>("product_count"),
        Column<&F::DiscountType>("discount_type"),
        Column<&F::Discount>("discount"),
        Column<&F::RealDiscount>("real_discount"),
        Column<&F::CreatedBy, ColumnKind::IntText>("created_by"),
        Column<&F::UpdatedAt>("updated_at").SavedAsNow(),
    });
    return columns;
}

void TDataDiscount::ClearData() {
    TRecord::ClearData();
    // Set after the base clear, which would put the time back to its default of 0.
    UpdatedAt = Now();
}

void TDataDiscount::RowNotRead(const std::exception& aError) {
    Chyba("GET DATA ROW ERROR! " + ClassName(aError) + " - " + aError.what());
}

void TDataDiscount::GetDataOfID(int aID) {
    GetData("SELECT * FROM `discounts` WHERE `id` = ? LIMIT 1", {aID});
}

namespace {

// The discount's JSON form, as terminals send it and as the desk's answer writes it.
using F = TDiscountFields;
const TJsonMember<F> DiscountJson[] = {
    JsonMember<&F::IDDesk, JsonKind::Int>("desk_id"),
    JsonMember<&F::IDOrder, JsonKind::Int>("order_id"),
    JsonMember<&F::IDProduct, JsonKind::Int>("product_id"),
    JsonMember<&F::ProductCount, JsonKind::Number>("product_count"),
    JsonMember<&F::DiscountType, JsonKind::Text>("discount_type"),
    JsonMember<&F::Discount, JsonKind::Number>("discount"),
    JsonMember<&F::RealDiscount, JsonKind::Number>("real_discount"),
    JsonMember<&F::CreatedBy, JsonKind::Int>("created_by"),
    JsonMember<&F::UpdatedAt, JsonKind::Date>("updated_at"),
};

} // namespace

bool TDataDiscount::Assign(const TJson& aJsonValue) {
    // A false answer has two meanings, and ReadFailed tells them apart: the JSON could not be
    // read, or it was read and its discount is 0.
    ReadFailed = !ReadJsonForm(aJsonValue, DiscountJson, "The discount is not a JSON object",
                               "Při načtení dat slevy z JSONu došlo k chybě: ");
    if (ReadFailed) return false;
    Exists = Discount != 0;
    return Exists;
}

TJson TDataDiscount::ToJSON() const { return WriteJsonForm(DiscountJson); }

bool TDataDiscount::IsPercent() const { return DiscountType == "%"; }

int TDataDiscount::GetDiscountOrderItem() {
    try {
        TMyConnection* db = GetConnection();
        if (!db) return 0;
        auto rows = db->Query("SELECT `id_product` FROM `orders_items` WHERE `id_order` = ? ORDER BY `id` ASC",
                              {IDOrder});
        int position = 0, found = 0;
        // There is no stop at the first match, so the last one wins: for products 5, 7, 5 and
        // IDProduct 5, found is 0 and then 2. The answer 0 can also mean no match, no connection
        // or a failed query.
        for (; !rows->Eof(); rows->Next(), ++position)
            if (rows->FieldByName("id_product").AsInteger() == IDProduct) found = position;
        return found;
    } catch (const std::exception& e) {
        LogException("GetDiscountOrderItem. ", e);
        return 0;
    }
}

bool TDataDiscount::Save() {
    try {
        SaveRow();
        return true;
    } catch (const std::exception& e) {
        LogException("Při ukládání slevy došlo k chybě. ", e);
        Chyba("Při ukládání slevy došlo k chybě");
        return false;
    }
}

TDiscounts ReadOrderDiscounts(int aIDOrder) {
    return ReadRecords<TDataDiscount>("SELECT * FROM `discounts` WHERE `id_order` = ? ORDER BY `id` ASC", {aIDOrder});
}

TDiscounts ReadDeskDiscounts(int aIDDesk) {
    return ReadRecords<TDataDiscount>("SELECT * FROM `discounts` WHERE `id_desk` = ? ORDER BY `id` ASC", {aIDDesk});
}

// The mark overwrites id_order, so the order id a row held before is gone once this has run.
bool MarkDeskDiscountsToReplace(int aIDDesk) {
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `discounts` SET `id_order` = ? WHERE `id_desk` = ?", {-1, aIDDesk});
}

bool DeleteReplacedDeskDiscounts(int aIDDesk) {
    TMyConnection* db = GetConnection();
    // Both conditions are needed: without id_desk the delete would also take the marked rows of
    // another desk whose round is still under way.
    return db && db->Execute("DELETE FROM `discounts` WHERE `id_desk` = ? AND `id_order` = ?", {aIDDesk, -1});
}
