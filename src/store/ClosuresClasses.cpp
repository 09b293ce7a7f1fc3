/*
 * Keeps till closings in the `closures` table and follows them until the cloud has them. Save
 * inserts a closing, ReadClosuresToUpload lists it while its synced_at is unset, and SaveSynced
 * takes it off that list; SaveAccepted does the same and deletes its orders in one transaction.
 */
#include "store/ClosuresClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"
#include "store/OrdersBase.h"

const TRecordColumns<TClosureFields>& TDataClosure::Columns() {
    using F = TClosureFields;
    static const TRecordColumns<F> columns(TableNameClosures, {
        Column<&F::IDUser>("id_user"),
        Column<&F::SumCash>("sum_cash"),
        Column<&F::SumCreditCard>("sum_credit_card"),
        Column<&F::SumFoodVouchers>("sum_food_vouchers"),
        Column<&F::SumComplete>("sum_complete"),
        Column<&F::SumNotPayed>("sum_not_payed"),
        Column<&F::SumGratis>("sum_gratis"),
        Column<&F::SumDeliveryNormal>("sum_delivery_normal"),
        Column<&F::SumDeliveryTakeAway>("sum_delivery_takeaway"),
        Column<&F::SumStornoCount>("sum_storno_count"),
        Column<&F::SumStorno>("sum_storno"),
        Column<&F::SyncedAt>("synced_at"),
        Column<&F::CreatedAt>("created_at"),
    });
    return columns;
}

bool TDataClosure::IsCompleted() {
    try {
        // COUNT(*) gives a row even when nothing matches, so a closure without orders is
        // completed. An order whose qm_synced is NULL fails the comparison and is not counted as
        // waiting. A failed query answers false, as if orders still waited.
        auto rows = Connection().Query(
            "SELECT COUNT(*) AS `waiting` FROM `orders` WHERE `id_closure` = ? AND `qm_synced` < ?",
            {ID, DateTimeToISOStr(DateTimeNotSetLimit)});
        if (rows->Eof()) return false;
        return rows->FieldByName("waiting").AsInteger() == 0;
    } catch (const std::exception& e) {
        LogException("IsCompleted. ", e);
        return false;
    }
}

void TDataClosure::Save() {
    const long long id = Columns().Insert(Connection(), Fields());
    if (id <= 0) throw EDatabaseError("Uzávěrku se nepodařilo uložit");
    GetDataOfID(static_cast<int>(id));
}

void TDataClosure::SaveSynced() {
    if (!Connection().Execute("UPDATE `closures` SET `synced_at` = ? WHERE `id` = ?", {DateTimeToISOStr(Now()), ID}))
        throw EDatabaseError("Synchronizaci uzávěrky se nepodařilo uložit");
}

bool TDataClosure::SaveAccepted() {
    // An exception from SaveSynced and a false from DeleteClosureOrders end the same way:
    // InTransaction rolls both steps back and answers false.
    return Connection().InTransaction([&] {
        SaveSynced();
        return DeleteClosureOrders(ID);
    });
}

std::vector<std::unique_ptr<TDataClosure>> ReadClosuresToUpload() {
    return ReadRecords<TDataClosure>("SELECT * FROM `closures` WHERE `synced_at` <= ? ORDER BY `id`",
                                     {DateTimeToISOStr(DateTimeNotSetLimit)});
}
