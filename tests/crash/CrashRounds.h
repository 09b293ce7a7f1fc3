// The rounds the crash test's terminals send, and how a store left behind by a killed server is
// read back.
//
// Round k of desk d is recognisable row by row: every item is named "D<d> R<k> <tag>", the desk
// discount is k ("$", real discount k) and the desk's note "R<k>". Item A (product 1) is updated in
// place from round to round (its stock is counted), item B is a new row each round (the old one
// goes), item C comes and goes. A desk is whole when all its rows belong to one round; a paid order
// is complete when its rows are exactly one round.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct TRoundItem {
    char Tag;
    int Product;
    int Price;
    int Vat;
    const char* VatType;
    int Count;
};

// The items of round aRound (1, 2, ...).
std::vector<TRoundItem> RoundItems(int aRound);
// What the desk holding round aRound is worth: the items less the round's desk discount.
int RoundValue(int aRound);
std::string RoundItemName(int aDesk, int aRound, char aTag);
// The product whose stock movements the test adds up.
constexpr int CountedProduct = 1;

// One row of orders_items or discounts, as stored.
struct TStoredItem {
    long long ID = 0, IDDesk = 0, IDOrder = 0, IDProduct = 0;
    std::string Name, VatType;
    double Price = 0, Vat = 0, Count = 0, ClosedCount = 0, RealDiscount = 0;
};
struct TStoredDiscount {
    long long ID = 0, IDDesk = 0, IDOrder = 0;
    std::string DiscountType;
    double Discount = 0, RealDiscount = 0;
};

// What one desk holds: nothing (0) or round Round; Closed tells whether the desk is closed.
struct TDeskState {
    int Round = 0;
    bool Closed = false;
};

// A paid order: the desk (the test's number) and round it holds.
struct TPaidRound {
    int Desk = 0;
    int Round = 0;
    bool operator<(const TPaidRound& aOther) const {
        return std::pair(Desk, Round) < std::pair(aOther.Desk, aOther.Round);
    }
};

// A restaurant database as a killed server left it, read from a copy (the database file and its
// write-ahead log), so that the server recovers the original itself at its next start.
class TStoreSnapshot {
  public:
    // aDeskIDs: the desks' row ids by the test's desk number.
    TStoreSnapshot(const std::string& aDatabaseFile, const std::string& aScratchFolder,
                   const std::map<int, long long>& aDeskIDs);

    // "ok" when the file is sound.
    const std::string& IntegrityCheck() const { return FIntegrity; }
    // What desk aDesk holds; a half or mixed round adds to Faults().
    TDeskState Desk(int aDesk);
    // The paid orders; an incomplete or foreign order adds to Faults().
    std::vector<TPaidRound> PaidRounds();
    // Rows of neither a desk of the test nor an order.
    void CheckLeftovers();
    // The counted product: its pieces on desks and orders, and its stock movements not yet
    // reported to the cloud.
    double CountedPieces() const;
    double CountedStock() const { return FCountedStock; }

    const std::vector<std::string>& Faults() const { return FFaults; }

  private:
    // Which round the rows are, when they are exactly one whole round of aDesk.
    std::optional<int> WholeRound(int aDesk, const std::vector<TStoredItem>& aItems,
                                  const std::vector<TStoredDiscount>& aDiscounts, const std::string& aWhat);
    void Fault(const std::string& aText) { FFaults.push_back(aText); }

    std::map<int, long long> FDeskIDs;
    std::string FIntegrity;
    std::vector<TStoredItem> FItems;
    std::vector<TStoredDiscount> FDiscounts;
    struct TStoredDesk {
        std::string Name, Note, Closed;
    };
    std::map<long long, TStoredDesk> FDesks;
    struct TStoredOrder {
        long long ID = 0, IDDesk = 0, Number = 0;
        std::string SyncType, DeskName;
    };
    std::vector<TStoredOrder> FOrders;
    double FCountedStock = 0;
    std::vector<std::string> FFaults;
};
