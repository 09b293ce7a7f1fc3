// A desk (table "desks"): a table, the bar counter or any named tab on which order items collect
// until the bill is paid. Items of a desk carry its id in orders_items.id_desk.
//
// Save, SaveCreated, SaveClosed and SaveToWarehouse answer false when a statement failed or the
// database could not be reached; a failed statement also marks a surrounding
// TMyConnection::InTransaction as failed, so a caller can roll the whole step back.
#pragma once

#include "base/DateTime.h"
#include "base/ServerApiResponse.h"
#include "store/Record.h"

#include <memory>
#include <string>
#include <vector>

constexpr const char* TableNameDesks = "desks";
constexpr const char* DeskType_Table = "TABLE";

struct TDeskFields {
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
};

class TDataDesk : public TRecord<TDataDesk, TDeskFields> {
public:
    static const TRecordColumns<TDeskFields>& Columns();
    using TRecord::Assign;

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

// Every desk, by ascending id. Throws when the statement cannot run.
std::vector<std::unique_ptr<TDataDesk>> ReadAllDesks();

// A desk of the desk list with its GetItemsCount and GetSumPrice, read in the same statement.
struct TListedDesk {
    TDataDesk Desk;
    int ItemsCount = 0;
    long double SumPrice = 0;
};

// The open desks (an unset date is stored lower than any set one) and the start-up desk, each with
// its item count and sum. Throws when the statement cannot run.
std::vector<TListedDesk> ReadListedDesks();

// An open desk that holds items, as the cloud's list of open desks shows it: the texts as stored,
// the sums to the cent.
struct TOpenDeskSums {
    std::string ID;
    std::string Name;
    std::string CreatedAt;
    std::string CreatedBy;
    long double Sum = 0;       // the items after their discounts, minus the desk discounts
    long double ProductsCount = 0;
    long double Discounts = 0; // the items' and the desk's discounts
    long double DiscountsOnlyTable = 0;
};
// One line of such a desk: the ids and the name as stored.
struct TOpenDeskLine {
    std::string ID;
    std::string IDProduct;
    std::string Name;
    long double Price = 0;
    long double Count = 0;
    long double RealDiscount = 0;
};

// The open desks (and the start-up desk) that hold a count of items above 0, by ascending id; the
// lines of one desk by ascending id. Both throw when the statement cannot run.
std::vector<TOpenDeskSums> ReadOpenDesksWithItems();
std::vector<TOpenDeskLine> ReadOpenDeskLines(long long aIDDesk);
