#include "store/StornoClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"
#include "store/RecordJson.h"

TDataStorno::TDataStorno() {
    TableName = TableNameStorno;
    TDataStorno::ClearData();
}

void TDataStorno::ClearData() {
    TData::ClearData();
    IDUser = IDProduct = IDClosure = 0;
    Name = "";
    Count = Price = 0;
    ToWareHouse = false;
    Closed = CreatedAt = 0;
}

void TDataStorno::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TDataStorno*>(&aData)) {
        IDUser = other->IDUser;
        IDProduct = other->IDProduct;
        IDClosure = other->IDClosure;
        Name = other->Name;
        Count = other->Count;
        Price = other->Price;
        ToWareHouse = other->ToWareHouse;
        Closed = other->Closed;
        CreatedAt = other->CreatedAt;
    }
}

std::unique_ptr<TData> TDataStorno::Clone() const { return CloneAs<TDataStorno>(); }

void TDataStorno::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        IDUser = aDataResult.FieldByName("id_user").AsInteger();
        IDProduct = aDataResult.FieldByName("id_product").AsInteger();
        IDClosure = aDataResult.FieldByName("id_closure").AsInteger();
        Name = aDataResult.FieldByName("name").AsString();
        Count = aDataResult.FieldByName("count").AsFloat();
        Price = aDataResult.FieldByName("price").AsFloat();
        ToWareHouse = aDataResult.FieldByName("to_warehouse").AsBoolean();
        Closed = aDataResult.FieldByName("closed").AsDateTime();
        CreatedAt = aDataResult.FieldByName("created_at").AsDateTime();
    } catch (const std::exception&) {
        ClearData();
    }
}

bool TDataStorno::Assign(const TJson& aJsonValue) {
    try {
        if (!aJsonValue.is_object()) throw EConvertError("The storno record is not a JSON object");
        for (const auto& member : aJsonValue.items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id") ID = JsonStrictInt(value);
            else if (key == "id_user") IDUser = JsonStrictInt(value);
            else if (key == "id_product") IDProduct = JsonStrictInt(value);
            else if (key == "id_closure") IDClosure = JsonStrictInt(value);
            else if (key == "name") Name = JsonValueText(value);
            else if (key == "count") ReadFloatIfNumber(value, Count);
            else if (key == "price") ReadFloatIfNumber(value, Price);
            else if (key == "to_warehouse") ToWareHouse = JsonIsTrue(value);
            else if (key == "closed") Closed = ISOStrToDateTime(JsonValueText(value));
            else if (key == "created_at") CreatedAt = ISOStrToDateTime(JsonValueText(value));
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat storna z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

bool TDataStorno::Save() {
    try {
        TMyConnection* db = &Connection();
        if (!db->Execute("INSERT INTO `storno` (`id_user`, `id_product`, `id_closure`, `name`, `count`, `price`, "
                         "`to_warehouse`, `created_at`, `closed`, `updated_at`) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         {IDUser, IDProduct, IDClosure, UpdateStringToSQL(Name), FloatToSaveStr(Count),
                          FloatToSaveStr(Price), BooleanToStrInt(ToWareHouse), DateTimeToISOStr(CreatedAt),
                          DateTimeToISOStr(Closed), DateTimeToISOStr(Now())}))
            throw EDatabaseError("Storno se nepodařilo uložit");
        return true;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}
