#include "store/DiscountsClasses.h"

#include "base/Conversions.h"
#include "base/HostLib.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "base/StackTrace.h"
#include "store/RecordJson.h"

TDataDiscount::TDataDiscount() {
    TableName = TableNameDiscounts;
    TDataDiscount::ClearData();
}

void TDataDiscount::ClearData() {
    TData::ClearData();
    IDDesk = IDOrder = IDProduct = 0;
    ProductCount = 0;
    DiscountType = "";
    Discount = RealDiscount = 0;
    CreatedBy = 0;
    UpdatedAt = Now();
}

void TDataDiscount::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TDataDiscount*>(&aData)) {
        IDDesk = other->IDDesk;
        IDOrder = other->IDOrder;
        IDProduct = other->IDProduct;
        ProductCount = other->ProductCount;
        DiscountType = other->DiscountType;
        Discount = other->Discount;
        RealDiscount = other->RealDiscount;
        CreatedBy = other->CreatedBy;
        UpdatedAt = other->UpdatedAt;
    }
}

std::unique_ptr<TData> TDataDiscount::Clone() const { return CloneAs<TDataDiscount>(); }

void TDataDiscount::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        IDDesk = aDataResult.FieldByName("id_desk").AsInteger();
        IDOrder = aDataResult.FieldByName("id_order").AsInteger();
        IDProduct = aDataResult.FieldByName("id_product").AsInteger();
        ProductCount = aDataResult.FieldByName("product_count").AsFloat();
        DiscountType = aDataResult.FieldByName("discount_type").AsString();
        Discount = aDataResult.FieldByName("discount").AsFloat();
        RealDiscount = aDataResult.FieldByName("real_discount").AsFloat();
        CreatedBy = IntegerTextOrZero(aDataResult.FieldByName("created_by").AsString());
        UpdatedAt = aDataResult.FieldByName("updated_at").AsDateTime();
    } catch (const std::exception& e) {
        Chyba("GET DATA ROW ERROR! " + ClassName(e) + " - " + e.what());
        ClearData();
    }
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
        TMyConnection* db = &Connection();
        TDBHold hold = db->Hold();
        if (!hold.Owned()) throw EDatabaseError("Nedočkal jsem se přistupu k DB");
        TDataDiscount stored;
        stored.GetDataOfID(ID);
        TSQLParams values = {IDDesk,
                             IDOrder,
                             IDProduct,
                             FloatToStrRegional(ProductCount),
                             UpdateStringToSQL(DiscountType),
                             FloatToSaveStr(Discount),
                             FloatToSaveStr(RealDiscount),
                             CreatedBy,
                             DateTimeToISOStr(Now())};
        if (stored.Exists) {
            values.push_back(stored.ID);
            if (!db->Execute("UPDATE `discounts` SET `id_desk` = ?, `id_order` = ?, `id_product` = ?, "
                             "`product_count` = ?, `discount_type` = ?, `discount` = ?, `real_discount` = ?, "
                             "`created_by` = ?, `updated_at` = ? WHERE `id` = ?",
                             values))
                throw EDatabaseError("Příkaz UPDATE se nepodařilo provést");
        } else {
            long long id = db->ExecuteInsert(
                "INSERT INTO `discounts` (`id_desk`, `id_order`, `id_product`, `product_count`, `discount_type`, "
                "`discount`, `real_discount`, `created_by`, `updated_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                values);
            if (id <= 0) throw EDatabaseError("Příkaz INSERT se nepodařilo provést");
            ID = static_cast<int>(id);
        }
        GetDataOfID(ID);
        return true;
    } catch (const std::exception& e) {
        LogException("Při ukládání slevy došlo k chybě. ", e);
        Chyba("Při ukládání slevy došlo k chybě");
        return false;
    }
}
