// A discount granted on a desk as a whole (table "discounts"); it moves to the order when the desk
// is paid. The money value (RealDiscount) is the terminal's and is stored as received.
//
// Save answers false when a statement failed or the database could not be reached; a failed
// statement also marks a surrounding TMyConnection::InTransaction as failed.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/Record.h"

#include <memory>
#include <vector>

constexpr const char* TableNameDiscounts = "discounts";

struct TDiscountFields {
    int IDDesk = 0;
    int IDOrder = 0; // -1 marks a row about to be replaced
    int IDProduct = 0;
    long double ProductCount = 0;
    TTextN<10> DiscountType; // "%" or "$"
    long double Discount = 0;
    long double RealDiscount = 0;
    int CreatedBy = 0;
    TDateTime UpdatedAt = 0; // now on a cleared record
};

class TDataDiscount : public TRecord<TDataDiscount, TDiscountFields> {
public:
    TDataDiscount();
    static const TRecordColumns<TDiscountFields>& Columns();
    using TRecord::Assign;

    bool ReadFailed = false; // in memory only: the last Assign from JSON met a value it could not read

    void ClearData() override;
    // The first row with that id; the record is not cleared first.
    void GetDataOfID(int aID) override;

    // Exists (and the answer) is Discount <> 0, whatever the id; false after a failure, which also
    // sets ReadFailed.
    bool Assign(const TJson& aJsonValue);
    TJson ToJSON() const;

    bool IsPercent() const;
    // 0-based position, by ascending id, of the last item of IDOrder with IDProduct; 0 when none.
    int GetDiscountOrderItem();

    // Updates the row with this ID when it exists, else inserts one; product_count is written in
    // the regional form (decimal comma). Reloads the record. A failure is reported through Chyba.
    bool Save();

protected:
    void RowNotRead(const std::exception& aError) override;
};

using TDiscounts = std::vector<std::unique_ptr<TDataDiscount>>;

// The discounts of an order, of a desk, by ascending id. Throw when the statement cannot run.
TDiscounts ReadOrderDiscounts(int aIDOrder);
TDiscounts ReadDeskDiscounts(int aIDDesk);

// A desk round replaces the desk's discounts: every one is marked (id_order -1) first, each one the
// round saves loses the mark, and the marked ones are deleted last. Answer whether the statement ran.
bool MarkDeskDiscountsToReplace(int aIDDesk);
bool DeleteReplacedDeskDiscounts(int aIDDesk);
