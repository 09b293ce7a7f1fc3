/*
 * Computes what the rows of each round must be and checks a copied store database against that.
 * The constructor reads the tables into memory once, and the later checks work on those rows
 * alone. Desk and PaidRounds pick the rows of one desk or order and hand them to WholeRound, which
 * answers their round or records why they form none; CheckLeftovers finds the rows that belong to
 * neither. Findings gather in one shared fault list, so it is read after the checks, and running a
 * check twice lists its faults twice.
 */
#include "CrashRounds.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

// Everything follows from the round number, so sender and checker need no shared state: round 2 is
// A x2, B x1, C x2, and round 3 is A x3, B x2 without C.
std::vector<TRoundItem> RoundItems(int aRound) {
    // Demo catalogue products with their own prices and VAT, so that paying leaves them as they are.
    std::vector<TRoundItem> items{{'A', CountedProduct, 52, 21, "FULL", aRound},
                                  {'B', 2, 45, 21, "FULL", 1 + aRound % 2}};
    if (aRound % 3 != 0) items.push_back({'C', 3, 49, 12, "REDUCED3", 2});
    return items;
}

// The discount is an amount, not a percentage: round 2 is 52*2 + 45*1 + 49*2 = 247, less 2 gives
// 245.
int RoundValue(int aRound) {
    int value = 0;
    for (const TRoundItem& item : RoundItems(aRound))
        value += item.Price * item.Count;
    return value - aRound;
}

// WholeRound parses this form back with sscanf, so the two must change together; desk 3, round 2,
// tag A gives "D3 R2 A".
std::string RoundItemName(int aDesk, int aRound, char aTag) {
    return "D" + std::to_string(aDesk) + " R" + std::to_string(aRound) + " " + aTag;
}

namespace {

// An unset date-time is stored as NULL, "", "0000-00-00 00:00:00" or "1899-12-30 00:00:00".
bool IsClosedText(const std::string& aText) {
    // Comparing as text works because the year comes first: "" and "1899-12-30 00:00:00" sort
    // below "1900", "2025-03-01 12:00:00" above it.
    return aText > "1900";
}

std::string Text(SQLite::Statement& aRow, int aColumn) {
    return aRow.getColumn(aColumn).isNull() ? std::string() : aRow.getColumn(aColumn).getString();
}

} // namespace

// No server may be writing meanwhile: the database and its log are copied one after the other and
// must belong together.
TStoreSnapshot::TStoreSnapshot(const std::string& aDatabaseFile, const std::string& aScratchFolder,
                               const std::map<int, long long>& aDeskIDs)
    : FDeskIDs(aDeskIDs) {
    fs::create_directories(aScratchFolder);
    const fs::path copy = fs::path(aScratchFolder) / "store.db";
    // copy_file fails on an existing target, and a log or index left from the previous snapshot
    // would be applied to the new copy.
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(copy.string() + suffix);
    fs::copy_file(aDatabaseFile, copy);
    // The log holds the commits not yet folded into the file; the index beside it is rebuilt.
    if (fs::exists(aDatabaseFile + "-wal")) fs::copy_file(aDatabaseFile + "-wal", copy.string() + "-wal");

    // Opening for writing lets SQLite recover the log and build its index; only the copy changes.
    SQLite::Database db(copy.string(), SQLite::OPEN_READWRITE);
    {
        // SQLite answers a single row "ok" or a row for each problem; the rows are joined with ";
        // ".
        SQLite::Statement check(db, "PRAGMA integrity_check");
        while (check.executeStep())
            FIntegrity += (FIntegrity.empty() ? "" : "; ") + check.getColumn(0).getString();
    }
    // The column numbers below follow this list, so a column added in the middle shifts them.
    SQLite::Statement items(db,
                            "SELECT id, id_desk, id_order, id_product, name, vat_type, price, vat, count, "
                            "closed_count, real_discount FROM orders_items ORDER BY id");
    while (items.executeStep()) {
        TStoredItem item;
        item.ID = items.getColumn(0).getInt64();
        // A NULL id reads as 0, which the checks take as "on no desk" or "on no order".
        item.IDDesk = items.getColumn(1).getInt64();
        item.IDOrder = items.getColumn(2).getInt64();
        item.IDProduct = items.getColumn(3).getInt64();
        item.Name = Text(items, 4);
        item.VatType = Text(items, 5);
        item.Price = items.getColumn(6).getDouble();
        item.Vat = items.getColumn(7).getDouble();
        item.Count = items.getColumn(8).getDouble();
        item.ClosedCount = items.getColumn(9).getDouble();
        item.RealDiscount = items.getColumn(10).getDouble();
        FItems.push_back(item);
    }
    SQLite::Statement discounts(
        db,
        "SELECT id, id_desk, id_order, discount_type, discount, real_discount FROM discounts ORDER BY id");
    while (discounts.executeStep()) {
        TStoredDiscount discount;
        discount.ID = discounts.getColumn(0).getInt64();
        discount.IDDesk = discounts.getColumn(1).getInt64();
        discount.IDOrder = discounts.getColumn(2).getInt64();
        discount.DiscountType = Text(discounts, 3);
        discount.Discount = discounts.getColumn(4).getDouble();
        discount.RealDiscount = discounts.getColumn(5).getDouble();
        FDiscounts.push_back(discount);
    }
    SQLite::Statement desks(db, "SELECT id, name, note, closed FROM desks");
    while (desks.executeStep())
        FDesks[desks.getColumn(0).getInt64()] = {Text(desks, 1), Text(desks, 2), Text(desks, 3)};
    SQLite::Statement orders(db, "SELECT id, id_desk, number, sync_type, desk_name FROM orders ORDER BY id");
    while (orders.executeStep())
        FOrders.push_back({orders.getColumn(0).getInt64(), orders.getColumn(1).getInt64(),
                           orders.getColumn(2).getInt64(), Text(orders, 3), Text(orders, 4)});
    // TOTAL gives 0.0 for no rows, where SUM would give NULL.
    SQLite::Statement stock(db, "SELECT TOTAL(count) FROM warehouse WHERE id_product = ?");
    stock.bind(1, CountedProduct);
    if (stock.executeStep()) FCountedStock = stock.getColumn(0).getDouble();
}

// Derives the round from the rows themselves, then compares them with RoundItems for that round;
// aWhat opens each fault text.
std::optional<int> TStoreSnapshot::WholeRound(int aDesk, const std::vector<TStoredItem>& aItems,
                                              const std::vector<TStoredDiscount>& aDiscounts,
                                              const std::string& aWhat) {
    // The list may already hold faults of other desks or orders; only those added from here on
    // spoil this result.
    const size_t faults = FFaults.size();
    std::set<int> rounds;
    for (const TStoredItem& item : aItems) {
        int desk = 0, round = 0;
        char tag = 0;
        // Building the name anew catches what sscanf lets pass, such as "D3 R2 A extra" or "D03 R2
        // A".
        if (std::sscanf(item.Name.c_str(), "D%d R%d %c", &desk, &round, &tag) != 3 || desk != aDesk ||
            item.Name != RoundItemName(desk, round, tag))
            Fault(aWhat + ": item " + std::to_string(item.ID) + " \"" + item.Name +
                  "\" is no item of its desk");
        else
            rounds.insert(round);
    }
    // The discount has a say too: items of round 4 beside a discount of 5 give two rounds, which
    // shows a half-written save.
    for (const TStoredDiscount& discount : aDiscounts)
        rounds.insert(static_cast<int>(discount.RealDiscount));
    // An empty set must leave here as well, since the first element is read next.
    if (rounds.size() != 1) {
        std::string list;
        for (int r : rounds)
            list += " " + std::to_string(r);
        Fault(aWhat + ": rows of several rounds or none (" + list + " )");
        return std::nullopt;
    }
    const int round = *rounds.begin();
    const std::vector<TRoundItem> expected = RoundItems(round);
    if (aItems.size() != expected.size())
        Fault(aWhat + ": " + std::to_string(aItems.size()) + " items of round " + std::to_string(round) +
              ", not " + std::to_string(expected.size()));
    // The equal row count and each expected name found exactly once together rule out missing,
    // doubled and surplus items.
    for (const TRoundItem& want : expected) {
        const std::string name = RoundItemName(aDesk, round, want.Tag);
        int found = 0;
        for (const TStoredItem& item : aItems) {
            if (item.Name != name) continue;
            ++found;
            // The expected values are small whole numbers, which a double holds exactly, so plain
            // comparison will do. Every piece must be confirmed, hence ClosedCount equals Count.
            if (item.IDProduct != want.Product || item.Price != want.Price || item.Vat != want.Vat ||
                item.VatType != want.VatType || item.Count != want.Count || item.ClosedCount != want.Count ||
                item.RealDiscount != 0)
                Fault(aWhat + ": item \"" + name + "\" stored as product " + std::to_string(item.IDProduct) +
                      ", price " + std::to_string(item.Price) + ", count " + std::to_string(item.Count) +
                      ", confirmed " + std::to_string(item.ClosedCount));
        }
        if (found != 1) Fault(aWhat + ": item \"" + name + "\" stored " + std::to_string(found) + " times");
    }
    if (aDiscounts.size() != 1)
        Fault(aWhat + ": " + std::to_string(aDiscounts.size()) + " desk discounts, not 1");
    for (const TStoredDiscount& discount : aDiscounts)
        if (discount.DiscountType != "$" || discount.Discount != round)
            Fault(aWhat + ": discount " + std::to_string(discount.ID) + " is not the round's");
    // Comparing goes on after a mismatch so that the list shows all differences, and the round is
    // withheld only here.
    if (FFaults.size() != faults) return std::nullopt;
    return round;
}

// Round 0 comes back for an empty desk, a missing one and one with mixed rows; only the fault list
// tells them apart. An aDesk not in the constructor's map throws std::out_of_range.
TDeskState TStoreSnapshot::Desk(int aDesk) {
    const long long id = FDeskIDs.at(aDesk);
    const std::string what = "desk " + std::to_string(aDesk);
    auto desk = FDesks.find(id);
    if (desk == FDesks.end()) {
        Fault(what + " is gone");
        return {};
    }
    TDeskState state;
    state.Closed = IsClosedText(desk->second.Closed);
    std::vector<TStoredItem> items;
    std::vector<TStoredDiscount> discounts;
    for (const TStoredItem& item : FItems)
        if (item.IDDesk == id) {
            items.push_back(item);
            // A row belongs to a desk or to an order; one with both ids set points to a payment
            // done by halves.
            if (item.IDOrder != 0)
                Fault(what + ": item " + std::to_string(item.ID) + " is on an order as well");
        }
    for (const TStoredDiscount& discount : FDiscounts)
        if (discount.IDDesk == id) {
            discounts.push_back(discount);
            if (discount.IDOrder != 0)
                Fault(what + ": discount " + std::to_string(discount.ID) + " is marked " +
                      std::to_string(discount.IDOrder));
        }
    // An empty desk is a valid state, but WholeRound would report it as having no round.
    if (items.empty() && discounts.empty()) return state;
    if (auto round = WholeRound(aDesk, items, discounts, what)) {
        state.Round = *round;
        // The note is stored in another table than the rows, so a mismatch means the save was not
        // committed as one.
        if (desk->second.Note != "R" + std::to_string(*round))
            Fault(what + " holds round " + std::to_string(*round) + " with the note \"" + desk->second.Note +
                  "\"");
    }
    return state;
}

// Answers only orders that are one whole round; a broken one is missing from the result and shows
// up in the faults.
std::vector<TPaidRound> TStoreSnapshot::PaidRounds() {
    std::vector<TPaidRound> paid;
    std::set<long long> numbers;
    for (const TStoredOrder& order : FOrders) {
        const std::string what = "order " + std::to_string(order.ID);
        if (!numbers.insert(order.Number).second)
            Fault(what + " repeats the number " + std::to_string(order.Number));
        if (order.SyncType != "OFFLINE")
            Fault(what + " is \"" + order.SyncType + "\" though EET never confirmed it");
        // 0 can mean "not found" because the test numbers its desks from 1.
        int deskNumber = 0;
        for (const auto& [number, id] : FDeskIDs)
            if (id == order.IDDesk) deskNumber = number;
        if (deskNumber == 0) {
            Fault(what + " is of no desk of the test (" + std::to_string(order.IDDesk) + ")");
            // Without a desk number the item names cannot be checked, so the order is passed over.
            continue;
        }
        if (FDesks[order.IDDesk].Name != order.DeskName)
            Fault(what + " carries the desk name " + order.DeskName);
        std::vector<TStoredItem> items;
        std::vector<TStoredDiscount> discounts;
        for (const TStoredItem& item : FItems)
            if (item.IDOrder == order.ID) {
                items.push_back(item);
                if (item.IDDesk != 0)
                    Fault(what + ": item " + std::to_string(item.ID) + " is still on a desk");
            }
        for (const TStoredDiscount& discount : FDiscounts)
            if (discount.IDOrder == order.ID) {
                discounts.push_back(discount);
                if (discount.IDDesk != 0)
                    Fault(what + ": discount " + std::to_string(discount.ID) + " is still on a desk");
            }
        // Unlike a desk, an order may not be empty: that would be a payment whose rows never moved
        // over.
        if (items.empty()) {
            Fault(what + " of desk " + std::to_string(deskNumber) + " has no items");
            continue;
        }
        if (auto round = WholeRound(deskNumber, items, discounts, what)) paid.push_back({deskNumber, *round});
    }
    return paid;
}

// One known owner is enough here; rows with two owners are reported by Desk and PaidRounds.
void TStoreSnapshot::CheckLeftovers() {
    std::set<long long> desks, orders;
    for (const auto& [number, id] : FDeskIDs)
        desks.insert(id);
    for (const TStoredOrder& order : FOrders)
        orders.insert(order.ID);
    for (const TStoredItem& item : FItems)
        if (!desks.count(item.IDDesk) && !orders.count(item.IDOrder))
            Fault("item " + std::to_string(item.ID) + " \"" + item.Name + "\" belongs to nothing (desk " +
                  std::to_string(item.IDDesk) + ", order " + std::to_string(item.IDOrder) + ")");
    for (const TStoredDiscount& discount : FDiscounts)
        if (!desks.count(discount.IDDesk) && !orders.count(discount.IDOrder))
            Fault("discount " + std::to_string(discount.ID) + " belongs to nothing (desk " +
                  std::to_string(discount.IDDesk) + ", order " + std::to_string(discount.IDOrder) + ")");
}

// Adds up rows on desks and on paid orders alike, since paying moves a row but leaves its pieces
// out of stock. It sums Count, which WholeRound requires to equal the confirmed count.
double TStoreSnapshot::CountedPieces() const {
    double counted = 0;
    for (const TStoredItem& item : FItems)
        if (item.IDProduct == CountedProduct) counted += item.Count;
    return counted;
}
