// The till closing of a shift (table "closures"): the totals of the orders it took, by payment
// method and order type. Written once; afterwards only the cloud's acceptance (SaveSynced) changes it.
//
// Save and SaveSynced throw EDatabaseError when their statement fails or the database cannot be
// reached; inside TMyConnection::InTransaction that rolls the closing back.
#pragma once

#include "base/DateTime.h"
#include "store/DataClasses.h"

#include <memory>

constexpr const char* TableNameClosures = "closures";

class TDataClosure : public TData {
public:
    TDataClosure();

    int IDUser = 0;
    long double SumCash = 0;
    long double SumCreditCard = 0;
    long double SumFoodVouchers = 0;
    long double SumComplete = 0;
    long double SumNotPayed = 0;
    long double SumGratis = 0;
    long double SumDeliveryNormal = 0;
    long double SumDeliveryTakeAway = 0;
    long double SumStornoCount = 0;
    long double SumStorno = 0;
    TDateTime SyncedAt = 0; // not set until the cloud accepts the closure
    TDateTime CreatedAt = 0;

    void ClearData() override;
    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override;
    void GetDataOfRow(const TDataSet& aDataResult) override;

    // True when none of the closure's orders waits for the cloud: no order of it has a qm_synced
    // text below that of day 1000 (texts compared, so the zero forms count as waiting).
    bool IsCompleted();
    // Inserts a new row, whatever ID held, and reloads the record from it.
    void Save();
    // synced_at := now.
    void SaveSynced();
};
