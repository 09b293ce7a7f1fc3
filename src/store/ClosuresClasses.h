// The till closing of a shift (table "closures"): the totals of the orders it took, by payment
// method and order type. Written once; afterwards only the cloud's acceptance (SaveSynced) changes it.
//
// Save and SaveSynced throw EDatabaseError when their statement fails or the database cannot be
// reached; inside TMyConnection::InTransaction that rolls the closing back.
#pragma once

#include "base/DateTime.h"
#include "store/Record.h"

#include <memory>
#include <vector>

constexpr const char* TableNameClosures = "closures";

struct TClosureFields {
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
};

class TDataClosure : public TRecord<TDataClosure, TClosureFields> {
public:
    static const TRecordColumns<TClosureFields>& Columns();

    // True when none of the closure's orders waits for the cloud: no order of it has a qm_synced
    // text below that of day 1000 (texts compared, so the zero forms count as waiting).
    bool IsCompleted();
    // Inserts a new row, whatever ID held, and reloads the record from it.
    void Save();
    // synced_at := now.
    void SaveSynced();
    // The cloud accepted the closure: synced_at := now and its orders deleted with their items and
    // discounts, all or nothing. Answers whether it was committed.
    bool SaveAccepted();
};

// The closures the cloud has not accepted yet, by ascending id. Throws when the statement cannot run.
std::vector<std::unique_ptr<TDataClosure>> ReadClosuresToUpload();
