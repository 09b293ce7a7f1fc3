#include "store/CurrenciesClasses.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "store/CatalogueJson.h"

TDataCurrency::TDataCurrency() {
    TableName = "currencies";
    ClearData();
}

void TDataCurrency::ClearData() {
    TData::ClearData();
    Code.clear();
    Display.clear();
    ConvertKc = 0;
    Format.clear();
}

void TDataCurrency::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TDataCurrency*>(&aData)) {
        Code = other->Code;
        Display = other->Display;
        ConvertKc = other->ConvertKc;
        Format = other->Format;
    }
}

void TDataCurrency::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        Code = TextN(aDataResult.FieldByName("code").AsString(), 10);
        Display = TextN(aDataResult.FieldByName("display").AsString(), 10);
        ConvertKc = JsonDecimal(TJson(aDataResult.FieldByName("convert_kc").AsString()));
        Format = TextN(aDataResult.FieldByName("format").AsString(), 10);
    } catch (const std::exception&) {
        ClearData();
    }
}

bool TDataCurrency::Assign(const TJson& aJsonValue) {
    try {
        for (const auto& member : JsonObject(aJsonValue, "currency").items()) {
            const std::string& key = member.key();
            const TJson& value = member.value();
            if (key == "id")
                ID = JsonStrictInt(value);
            else if (key == "code")
                Code = TextN(JsonValueText(value), 10);
            else if (key == "display")
                Display = TextN(JsonValueText(value), 10);
            else if (key == "convert_kc")
                ConvertKc = JsonDecimal(value);
            else if (key == "format")
                Format = TextN(JsonValueText(value), 10);
        }
        Exists = ID != 0;
        return Exists;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat měny z JSONu došlo k chybě: ", e, aJsonValue);
        ClearData();
        return false;
    }
}

bool TDataCurrency::Save() {
    try {
        TDataCurrency stored;
        stored.GetDataOfID(ID);
        TMyConnection* db = GetConnection();
        if (!db) return false;
        if (stored.Exists)
            return db->ExecuteDirect("UPDATE `currencies` SET `code` = ?, `display` = ?, `convert_kc` = ?, "
                                     "`format` = ? WHERE `id` = ?",
                                     {UpdateStringToSQL(Code), Display, FloatToSaveStr(ConvertKc),
                                      UpdateStringToSQL(Format), ID}) > 0;
        return db->ExecuteDirect("INSERT INTO `currencies` (`id`, `code`, `display`, `convert_kc`, `format`) "
                                 "VALUES (?, ?, ?, ?, ?)",
                                 {ID, UpdateStringToSQL(Code), Display, FloatToSaveStr(ConvertKc),
                                  UpdateStringToSQL(Format)}) > 0;
    } catch (const std::exception&) {
        return false;
    }
}
