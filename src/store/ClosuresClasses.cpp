#include "store/ClosuresClasses.h"

#include "base/Conversions.h"
#include "base/ServerLog.h"
#include "store/OrdersBase.h"

TDataClosure::TDataClosure() {
    TableName = TableNameClosures;
    TDataClosure::ClearData();
}

void TDataClosure::ClearData() {
    TData::ClearData();
    IDUser = 0;
    SumCash = SumCreditCard = SumFoodVouchers = SumComplete = SumNotPayed = SumGratis = 0;
    SumDeliveryNormal = SumDeliveryTakeAway = SumStornoCount = SumStorno = 0;
    SyncedAt = CreatedAt = 0;
}

void TDataClosure::Assign(const TData& aData) {
    TData::Assign(aData);
    if (auto* other = dynamic_cast<const TDataClosure*>(&aData)) {
        IDUser = other->IDUser;
        SumCash = other->SumCash;
        SumCreditCard = other->SumCreditCard;
        SumFoodVouchers = other->SumFoodVouchers;
        SumComplete = other->SumComplete;
        SumNotPayed = other->SumNotPayed;
        SumGratis = other->SumGratis;
        SumDeliveryNormal = other->SumDeliveryNormal;
        SumDeliveryTakeAway = other->SumDeliveryTakeAway;
        SumStornoCount = other->SumStornoCount;
        SumStorno = other->SumStorno;
        SyncedAt = other->SyncedAt;
        CreatedAt = other->CreatedAt;
    }
}

std::unique_ptr<TData> TDataClosure::Clone() const { return CloneAs<TDataClosure>(); }

void TDataClosure::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        IDUser = aDataResult.FieldByName("id_user").AsInteger();
        SumCash = aDataResult.FieldByName("sum_cash").AsFloat();
        SumCreditCard = aDataResult.FieldByName("sum_credit_card").AsFloat();
        SumFoodVouchers = aDataResult.FieldByName("sum_food_vouchers").AsFloat();
        SumComplete = aDataResult.FieldByName("sum_complete").AsFloat();
        SumNotPayed = aDataResult.FieldByName("sum_not_payed").AsFloat();
        SumGratis = aDataResult.FieldByName("sum_gratis").AsFloat();
        SumDeliveryNormal = aDataResult.FieldByName("sum_delivery_normal").AsFloat();
        SumDeliveryTakeAway = aDataResult.FieldByName("sum_delivery_takeaway").AsFloat();
        SumStornoCount = aDataResult.FieldByName("sum_storno_count").AsFloat();
        SumStorno = aDataResult.FieldByName("sum_storno").AsFloat();
        SyncedAt = aDataResult.FieldByName("synced_at").AsDateTime();
        CreatedAt = aDataResult.FieldByName("created_at").AsDateTime();
    } catch (const std::exception&) {
        ClearData();
    }
}

bool TDataClosure::IsCompleted() {
    try {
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
    long long id = Connection().ExecuteInsert(
        "INSERT INTO `closures` (`id_user`, `sum_cash`, `sum_credit_card`, `sum_food_vouchers`, `sum_complete`, "
        "`sum_not_payed`, `sum_gratis`, `sum_delivery_normal`, `sum_delivery_takeaway`, `sum_storno_count`, "
        "`sum_storno`, `synced_at`, `created_at`) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {IDUser, FloatToSaveStr(SumCash), FloatToSaveStr(SumCreditCard), FloatToSaveStr(SumFoodVouchers),
         FloatToSaveStr(SumComplete), FloatToSaveStr(SumNotPayed), FloatToSaveStr(SumGratis),
         FloatToSaveStr(SumDeliveryNormal), FloatToSaveStr(SumDeliveryTakeAway), FloatToSaveStr(SumStornoCount),
         FloatToSaveStr(SumStorno), DateTimeToISOStr(SyncedAt), DateTimeToISOStr(CreatedAt)});
    if (id <= 0) throw EDatabaseError("Uzávěrku se nepodařilo uložit");
    GetDataOfID(static_cast<int>(id));
}

void TDataClosure::SaveSynced() {
    if (!Connection().Execute("UPDATE `closures` SET `synced_at` = ? WHERE `id` = ?", {DateTimeToISOStr(Now()), ID}))
        throw EDatabaseError("Synchronizaci uzávěrky se nepodařilo uložit");
}
