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
    UpdatedAt = Now();
}

void TDataDiscount::RowNotRead(const std::exception& aError) {
    Chyba("GET DATA ROW ERROR! " + ClassName(aError) + " - " + aError.what());
}

void TDataDiscount::GetDataOfID(int aID) {
    GetData("SELECT * FROM `discounts` WHERE `id` = ? LIMIT 1", {aID});
}

bool TDataDiscount::Assign(const TJson& aJsonValue) {
    ReadFailed = false;
    try {
        if (!aJsonValue.is_object()) throw EConvertError("The discount is not a JSON object");
        for (const auto& member : aJsonValue.items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id") ID = JsonStrictInt(value);
            else if (key == "desk_id") IDDesk = JsonStrictInt(value);
            else if (key == "order_id") IDOrder = JsonStrictInt(value);
            else if (key == "product_id") IDProduct = JsonStrictInt(value);
            else if (key == "product_count") ReadFloatIfNumber(value, ProductCount);
            else if (key == "discount_type") DiscountType = JsonValueText(value);
            else if (key == "discount") ReadFloatIfNumber(value, Discount);
            else if (key == "real_discount") ReadFloatIfNumber(value, RealDiscount);
            else if (key == "created_by") CreatedBy = JsonStrictInt(value);
            else if (key == "updated_at") UpdatedAt = ISOStrToDateTime(JsonValueText(value));
        }
        Exists = Discount != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat slevy z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        ReadFailed = true;
        return false;
    }
}

TJson TDataDiscount::ToJSON() const {
    TJson j = TJson::object();
    j["id"] = std::to_string(ID);
    j["desk_id"] = std::to_string(IDDesk);
    j["order_id"] = std::to_string(IDOrder);
    j["product_id"] = std::to_string(IDProduct);
    j["product_count"] = FloatToStrRegional(ProductCount);
    j["discount_type"] = DiscountType.str();
    j["discount"] = FloatToStrRegional(Discount);
    j["real_discount"] = FloatToStrRegional(RealDiscount);
    j["created_by"] = std::to_string(CreatedBy);
    j["updated_at"] = DateTimeToISOStr(UpdatedAt);
    return j;
}

bool TDataDiscount::IsPercent() const { return DiscountType == "%"; }

int TDataDiscount::GetDiscountOrderItem() {
    try {
        TMyConnection* db = GetConnection();
        if (!db) return 0;
        auto rows = db->Query("SELECT `id_product` FROM `orders_items` WHERE `id_order` = ? ORDER BY `id` ASC",
                              {IDOrder});
        int position = 0, found = 0;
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

namespace {

// The discounts aSQL selects for aID.
TDiscounts ReadDiscountsOf(const char* aSQL, int aID) {
    TDiscounts discounts;
    auto rows = Connection().Query(aSQL, {aID});
    for (; !rows->Eof(); rows->Next()) {
        discounts.push_back(std::make_unique<TDataDiscount>());
        discounts.back()->GetDataOfRow(*rows);
    }
    return discounts;
}

}  // namespace

TDiscounts ReadOrderDiscounts(int aIDOrder) {
    return ReadDiscountsOf("SELECT * FROM `discounts` WHERE `id_order` = ? ORDER BY `id` ASC", aIDOrder);
}

TDiscounts ReadDeskDiscounts(int aIDDesk) {
    return ReadDiscountsOf("SELECT * FROM `discounts` WHERE `id_desk` = ? ORDER BY `id` ASC", aIDDesk);
}

bool MarkDeskDiscountsToReplace(int aIDDesk) {
    TMyConnection* db = GetConnection();
    return db && db->Execute("UPDATE `discounts` SET `id_order` = ? WHERE `id_desk` = ?", {-1, aIDDesk});
}

bool DeleteReplacedDeskDiscounts(int aIDDesk) {
    TMyConnection* db = GetConnection();
    return db && db->Execute("DELETE FROM `discounts` WHERE `id_desk` = ? AND `id_order` = ?", {aIDDesk, -1});
}
