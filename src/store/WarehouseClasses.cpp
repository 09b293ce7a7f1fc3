/*
 * Keeps stock movements in a table from their insertion until an upload has covered them. Save
 * appends a row, ReadSums totals the rows per product together with the newest row ID, and
 * DeleteReported takes those IDs as its upper bounds, so it has to follow a read.
 */
#include "store/WarehouseClasses.h"

#include "base/Conversions.h"

const TRecordColumns<TWarehouseFields>& TDataWarehouse::Columns() {
    using F = TWarehouseFields;
    static const TRecordColumns<F> columns("warehouse", {
        Column<&F::IDProduct>("id_product"),
        Column<&F::Count>("count"),
    });
    return columns;
}

bool TDataWarehouse::Save() {
    TMyConnection* db = GetConnection();
    return db && Columns().Insert(*db, Fields()) > 0;
}

std::vector<TStockSum> TDataWarehouse::ReadSums(int aProducts) {
    std::vector<TStockSum> sums;
    // Counts of 3 and -1 in rows 7 and 9 give the sum 2 with LastID 9. A product whose counts
    // cancel out to zero is returned too, so its rows can be deleted as well.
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
