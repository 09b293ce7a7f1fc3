#include "store/WarehouseClasses.h"

#include "base/Conversions.h"

TDataWarehouse::TDataWarehouse() {
    TableName = "warehouse";
    ClearData();
}

void TDataWarehouse::ClearData() {
    TData::ClearData();
    IDProduct = 0;
    Count = 0;
    RealQuantity = 0;
    Tolerancy = 0;
}

void TDataWarehouse::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TDataWarehouse*>(&aData)) {
        IDProduct = other->IDProduct;
        Count = other->Count;
        RealQuantity = other->RealQuantity;
        Tolerancy = other->Tolerancy;
    }
}

void TDataWarehouse::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        IDProduct = aDataResult.FieldByName("id_product").AsInteger();
        Count = aDataResult.FieldByName("count").AsFloat();
    } catch (const std::exception&) {
        ClearData();
    }
}

bool TDataWarehouse::Save() {
    TMyConnection* db = GetConnection();
    if (!db) return false;
    return db->ExecuteDirect("INSERT INTO `warehouse` (`id_product`, `count`) VALUES (?, ?)",
                             {IDProduct, FloatToSaveStr(Count)}) > 0;
}

std::vector<TStockSum> TDataWarehouse::ReadSums(int aProducts) {
    std::vector<TStockSum> sums;
    auto rows = Connection().Query("SELECT `id_product`, SUM(`count`), MAX(`id`) FROM `warehouse` "
                                   "WHERE `id_product` <> '0' GROUP BY `id_product` LIMIT ?",
                                   {aProducts});
    for (; !rows->Eof(); rows->Next())
        sums.push_back({rows->Field(0).AsInteger(), rows->Field(0).AsString(), rows->Field(1).AsFloat(),
                        rows->Field(2).AsInt64()});
    return sums;
}

bool TDataWarehouse::DeleteReported(const std::map<int, long long>& aLastIDByProduct) {
    TMyConnection* db = GetConnection();
    if (!db) return false;
    return db->InTransaction([&] {
        for (const auto& [product, lastID] : aLastIDByProduct)
            if (!db->Execute("DELETE FROM `warehouse` WHERE `id_product` = ? AND `id` <= ?", {product, lastID}))
                return false;
        return true;
    });
}
