#include "store/StornoClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"
#include "store/RecordJson.h"

const TRecordColumns<TStornoFields>& TDataStorno::Columns() {
    using F = TStornoFields;
    static const TRecordColumns<F> columns(TableNameStorno, {
        Column<&F::IDUser>("id_user"),
        Column<&F::IDProduct>("id_product"),
        Column<&F::IDClosure>("id_closure"),
        Column<&F::Name>("name"),
        Column<&F::Count>("count"),
        Column<&F::Price>("price"),
        Column<&F::ToWareHouse>("to_warehouse"),
        Column<&F::Closed>("closed"),
        Column<&F::CreatedAt>("created_at"),
        SavedNow<F>("updated_at"),
    });
    return columns;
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
        if (Columns().Insert(Connection(), Fields()) <= 0) throw EDatabaseError("Storno se nepodařilo uložit");
        return true;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}

std::vector<TDataStorno> ReadOpenStorno() {
    std::vector<TDataStorno> stornos;
    auto rows = Connection().Query("SELECT * FROM `storno` WHERE IFNULL(`closed`, '') <= ? ORDER BY `id`",
                                   {DateTimeToISOStr(DateTimeNotSetLimit)});
    for (; !rows->Eof(); rows->Next()) {
        stornos.emplace_back();
        stornos.back().GetDataOfRow(*rows);
    }
    return stornos;
}

bool CloseOpenStorno(int aIDClosure, TDateTime aClosed) {
    TMyConnection* db = GetConnection();
    const std::string notSet = DateTimeToISOStr(DateTimeNotSetLimit);
    return db &&
           db->Execute("UPDATE `storno` SET `id_closure` = ? WHERE IFNULL(`closed`, '') < ?", {aIDClosure, notSet}) &&
           db->Execute("UPDATE `storno` SET `closed` = ? WHERE IFNULL(`closed`, '') < ?",
                       {DateTimeToISOStr(aClosed), notSet});
}
