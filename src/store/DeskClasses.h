// A desk (table "desks"): a table, the bar counter or any named tab on which order items collect
// until the bill is paid. Items of a desk carry its id in orders_items.id_desk.
//
// Save, SaveCreated, SaveClosed and SaveToWarehouse answer false when a statement failed or the
// database could not be reached; a failed statement also marks a surrounding
// TMyConnection::InTransaction as failed, so a caller can roll the whole step back.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/DataClasses.h"

#include <memory>
#include <string>
#include <vector>

constexpr const char* TableNameDesks = "desks";
constexpr const char* DeskType_Table = "TABLE";

class TDataDesk : public TData {
public:
    TDataDesk();

    int IDOrder = 0; // carried for the terminals; the server stores 0
    TTextN<255> Name;
    std::string Note;
    std::string DeskType;
    bool Startup = false;
    TDateTime Closed = 0; // set (above day 1000) once the desk is closed
    int CreatedBy = 0;
    TDateTime CreatedAt = 0;
    TDateTime UpdatedAt = 0;
    int _SumPrice = 0; // "sum_price" of the JSON form; never stored

    void ClearData() override;
    void Assign(const TData& aData) override;
    std::unique_ptr<TData> Clone() const override;
    void GetDataOfRow(const TDataSet& aDataResult) override;
    // These three load the first matching row and do not clear the record first: when there is
    // none, the record keeps what it held.
    void GetDataOfID(int aID) override;
    void GetDataOfName(const std::string& aName);
    void GetDataStartup();

    // Exists (and the answer) is ID <> 0; false after a failure.
    bool Assign(const TJson& aJsonValue);

    int GetItemsCount();
    // Items' price x count minus their discounts, minus the desk discounts; not rounded.
    long double GetSumPrice();
    // One stock movement per item with a product whose Count differs from ClosedCount (the
    // difference, negative after a reduction). False when a movement could not be written.
    bool SaveToWarehouse();
    // Confirms every item of the desk: closed_count := count.
    bool SaveClosed();
    // A closed desk loses its note; an empty type becomes "TABLE". A new row takes updated_at from
    // CreatedAt. Reloads the desk. A failure is reported through Chyba.
    bool Save();
    // Reopens the desk as created now by the user, then saves it.
    bool SaveCreated(int aIDUser);
};

// A desk of the desk list with its GetItemsCount and GetSumPrice, read in the same statement.
struct TListedDesk {
    TDataDesk Desk;
    int ItemsCount = 0;
    long double SumPrice = 0;
};

// The open desks (an unset date is stored lower than any set one) and the start-up desk, each with
// its item count and sum. Throws when the statement cannot run.
std::vector<TListedDesk> ReadListedDesks();
