// A whole restaurant day end to end: 20 terminals (half TCP, half WebSocket) against the server
// binary, the cloud stand-in and the EET stand-in; the cloud goes away for part of the day. At the
// end everything the restaurant did is in the cloud exactly once, the database holds what stays
// after the accepted closure, every terminal saw each desk's last state, and no secret is logged.
#include "RestaurantDay.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Payments picks from these two lists with the literal sizes 4 and 2, so a new entry is reached
// only when those divisors change too. A new method or type also needs its own sum in the closing
// checks.
const std::vector<std::string> PaymentMethods = {"CASH", "CREDIT_CARD", "TICKET", "ENTERPRISE_ACCOUNT"};
const std::vector<std::string> Types = {"NORMAL", "TAKEAWAY"};

// A fixed seed must start with a number, because std::stoul throws otherwise. Without the variable
// each run draws a new seed.
unsigned DaySeed() {
    if (const char* fixed = std::getenv("QUELMAR_E2E_SEED")) return static_cast<unsigned>(std::stoul(fixed));
    return std::random_device{}();
}

// Takes an amount as a JSON string or a JSON number: a number is dumped to text first, so both go
// through the same parsing. The comma becomes a point, so "12,50" gives 12.5. Text that does not
// start with a number makes std::stold throw.
long double Amount(const TJson& aText) {
    std::string text = aText.is_string() ? aText.get<std::string>() : aText.dump();
    for (char& c : text)
        if (c == ',') c = '.';
    return std::stold(text);
}

// Every line of every log the server wrote: the host logs, error.log and its console.
std::string AllLogs(const TTempFolder& aFolder) {
    // The newline after each file keeps the end of one log and the start of the next from joining
    // into a match. Only the top level of the folder is read, in no fixed order, so callers may
    // search and count but not rely on sequence.
    std::string text;
    for (const auto& entry : fs::directory_iterator(aFolder.Path())) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("Quelmar_", 0) == 0 && entry.path().extension() == ".log") || name == "error.log" ||
            name == "stdout.txt")
            text += ReadFileText(entry.path().string()) + "\n";
    }
    return text;
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& aText, const std::string& aWhat) {
    size_t n = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
    return n;
}

// Plays the random part of the day. Desks, terminals and discounts are drawn from Day.Random, so
// the seed steers them, and each step is followed by a Drain so that broadcasts are read as the
// day goes on. It keeps a reference to the day, which must outlive it.
class TDayScript {
  public:
    explicit TDayScript(TRestaurantDay& aDay) : Day(aDay) {}

    TDayTerminal& AnyTerminal() { return *Day.Terminals[Day.Random() % Day.Terminals.size()]; }
    // The modulo keeps the index inside Terminals, whatever number the desk has as its owner.
    TDayTerminal& OwnerOf(const TDayDesk& aDesk) { return *Day.Terminals[aDesk.Owner % Day.Terminals.size()]; }

    // The list is a snapshot and has to be fetched again after a desk is opened or closed. The
    // pointers themselves stay valid when Day.Desks grows, because the vector holds the desks
    // through unique_ptr.
    std::vector<TDayDesk*> OpenDesks() {
        std::vector<TDayDesk*> open;
        for (auto& desk : Day.Desks)
            if (desk->Open) open.push_back(desk.get());
        return open;
    }
    // At least one desk must be open, since the modulo would otherwise divide by zero. Payments
    // checks this before it calls; the other steps rely on the day leaving desks open.
    TDayDesk& AnyOpenDesk() {
        auto open = OpenDesks();
        return *open[Day.Random() % open.size()];
    }
    // Reads what has arrived at every terminal without waiting.
    void Drain() {
        for (auto& t : Day.Terminals) t->Drain();
    }

    void Rounds(int aCount) {
        for (int i = 0; i < aCount; ++i) {
            // About one round in six asks for a desk discount.
            Day.Round(AnyTerminal(), AnyOpenDesk(), Day.Random() % 6 == 0);
            Drain();
        }
    }
    void Transfers(int aCount) {
        // i counts only the transfers that succeeded, while tries limits the attempts to ten per
        // wanted transfer, so a day with nothing left to move cannot loop forever. Four transfers
        // get at most 40 attempts.
        for (int i = 0, tries = 0; i < aCount && tries < 10 * aCount; ++tries) {
            TDayDesk& from = AnyOpenDesk();
            TDayDesk& to = AnyOpenDesk();
            if (&from == &to) continue;
            // Odd values of i move a whole line and even ones only pieces of it. A failed attempt
            // leaves i as it was, so the same kind is tried again.
            if (Day.Transfer(AnyTerminal(), from, to, i % 2 == 1)) ++i;
            Drain();
        }
    }
    void Stornos(int aCount) {
        for (int i = 0, tries = 0; i < aCount && tries < 10 * aCount; ++tries) {
            // Successful cancellations alternate between returning to stock and not: six of them
            // give three of each. As in Transfers, failures use up tries but not i.
            if (Day.Storno(AnyTerminal(), AnyOpenDesk(), i % 2 == 0)) ++i;
            Drain();
        }
    }
    // Pays aCount open desks, going through every payment method and order type.
    void Payments(int aCount) {
        // The open desks are looked up again before each payment, so the loop ends early when none
        // is left. A zero or negative aCount pays nothing.
        for (int i = 0; i < aCount && !OpenDesks().empty(); ++i) {
            TDayDesk& desk = AnyOpenDesk();
            // FCombination 0 to 3 gives the four methods with NORMAL, 4 to 7 the same four with
            // TAKEAWAY, and 8 starts again. Eight payments in a row therefore cover each pair
            // once. The desk's owner is the terminal that pays.
            Day.Pay(OwnerOf(desk), desk, PaymentMethods[FCombination % 4], Types[(FCombination / 4) % 2]);
            ++FCombination;
            Drain();
        }
    }

    TRestaurantDay& Day;

  private:
    // Kept between calls of Payments, so a later batch carries on in the cycle where the last one
    // stopped.
    int FCombination = 0;
};

} // namespace

// Runs the day first, with TRestaurantDay recording what should result, then closes the shift and
// restarts the server until the closure has gone up. The comparisons with the cloud, printer,
// database and logs come after the last StopServer, when the server no longer changes them. ASSERT
// is used where later steps could not work without the result, EXPECT where the remaining checks
// still tell something.
TEST(E2EDay, AWholeRestaurantDayReachesTheCloudExactlyOnce) {
    const unsigned seed = DaySeed();
    std::cout << "Restaurant day seed: " << seed << " (QUELMAR_E2E_SEED=" << seed << " repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    // Attaches the seed to each failure message below, so a failed run can be repeated from its
    // report alone.
    SCOPED_TRACE("QUELMAR_E2E_SEED=" + std::to_string(seed));

    // Declared before keep, so it is destroyed after it: the server's folder still exists when
    // keep copies it. Swapping the two would break that.
    TRestaurantDay day(seed);
    // QUELMAR_E2E_KEEP=<folder>: a failed day leaves the server's folder (logs, database) there.
    struct TKeepOnFailure {
        const TTempFolder& Folder;
        // Runs on every way out of the test, including the early return of a failed ASSERT. Errors
        // of the copy go into the error_code, because an exception must not leave a destructor.
        ~TKeepOnFailure() {
            const char* keep = std::getenv("QUELMAR_E2E_KEEP");
            if (keep == nullptr || !::testing::Test::HasFailure()) return;
            std::error_code error;
            fs::copy(Folder.Path(), keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        }
    } keep{day.ServerDir};
    // These three calls depend on each other in this order, and the terminals must be open before
    // terminals[0] is taken as the manager below.
    day.Prepare();
    day.StartServer();
    day.OpenTerminals();
    TDayScript script(day);
    auto& terminals = day.Terminals;
    TDayTerminal& manager = *terminals[0];

    // Morning: the manager counts the stock; every waiter opens two tables.
    TJson stock = day.StockTakingList(manager);
    ASSERT_TRUE(stock.contains("data")) << stock.dump();
    TJson counted = TJson::array();
    // Each product is set to the same 500 pieces, the starting point for the stock comparison at
    // the end.
    for (const TDayProduct& p : day.Products) counted.push_back({{p.Id, std::to_string(TRestaurantDay::StockCounted)}});
    EXPECT_EQ(manager.Request("StockTakingValues", {{"user_id", "1"}, {"values", counted}})["status"], TJson(true));
    for (auto& t : terminals) {
        for (int n = 1; n <= 2; ++n) {
            // Indexes from 0 with n of 1 and 2 give desk names without gaps: terminal 0 opens
            // "Stůl 1" and "Stůl 2", terminal 19 opens "Stůl 39" and "Stůl 40". Names must be
            // unique because the ticket and cancellation checks identify a desk by its name.
            TDayDesk& desk = day.CreateDesk(*t, "Stůl " + std::to_string(2 * t->Index() + n));
            // Terminals 0, 5, 10 and 15 give a desk discount on their first table.
            day.Round(*t, desk, t->Index() % 5 == 0 && n == 1);
        }
        day.Timeline(*t, 1);
        script.Drain();
    }
    script.Stornos(6);
    script.Transfers(4);
    script.Rounds(10);
    script.Payments(8);
    day.StockTakingList(*terminals[1]);

    // The cloud goes away; the restaurant goes on.
    day.SimPost("/sim/fault", R"({"down":true})");
    script.Rounds(12);
    // The numbers continue after the 40 morning desks, and n % 20 gives the four new ones to
    // terminals 1 to 4.
    for (int n = 41; n <= 44; ++n) day.Round(*terminals[n % 20], day.CreateDesk(*terminals[n % 20], "Stůl " + std::to_string(n)));
    script.Transfers(3);
    script.Payments(8);
    // Two rows from each even-numbered terminal, 0 to 18, written while the cloud is down.
    for (int i = 0; i < 10; ++i) day.Timeline(*terminals[2 * i], 2);

    // It comes back: the tickets that waited reach kitchen production.
    day.SimDelete("/sim/fault");
    // Waits up to 90 seconds for as many tickets as have been made so far, those from before the
    // outage included.
    EXPECT_TRUE(day.WaitReceived("tickets", day.Tickets.size(), 90)) << "kitchen tickets did not arrive";
    script.Rounds(10);
    script.Stornos(4);
    script.Transfers(3);
    day.StockTakingList(*terminals[2]);
    for (auto& t : terminals) day.Timeline(*t, 1);
    // Leaves five desks unpaid, which the closure's not_payed sum and the database checks rely on.
    // The cast to int comes before the subtraction, so fewer than five open desks give a negative
    // count and no payments rather than a huge unsigned number.
    script.Payments(static_cast<int>(script.OpenDesks().size()) - 5);
    // A failed ASSERT inside a helper returns only from that helper, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());

    // Closing the shift.
    TJson sums = manager.Request("SumOrdersToByClose");
    long double complete = 0;
    std::map<std::string, long double> byPayment, byType;
    // Each order goes once into the total, once under its method and once under its type. A key
    // that no order used reads as zero in the maps.
    for (const TDayOrder& o : day.Orders) {
        complete += Amount(o.Total);
        byPayment[o.Payment] += Amount(o.Total);
        byType[o.Type] += Amount(o.Total);
    }
    EXPECT_EQ(Amount(sums["sum_complete"]), complete) << sums.dump();
    EXPECT_EQ(Amount(sums["sum_cash"]), byPayment["CASH"]);
    EXPECT_EQ(Amount(sums["sum_credit_card"]), byPayment["CREDIT_CARD"]);
    EXPECT_EQ(Amount(sums["sum_food_vouchers"]), byPayment["TICKET"]);
    // ENTERPRISE_ACCOUNT is reported here as sum_gratis, while the uploaded closure below calls it
    // enterprise. TICKET likewise appears as sum_food_vouchers here and as ticket there.
    EXPECT_EQ(Amount(sums["sum_gratis"]), byPayment["ENTERPRISE_ACCOUNT"]);
    EXPECT_EQ(Amount(sums["sum_delivery_normal"]), byType["NORMAL"]);
    EXPECT_EQ(Amount(sums["sum_delivery_takeaway"]), byType["TAKEAWAY"]);
    EXPECT_EQ(Amount(sums["sum_storno_count"]), static_cast<long double>(day.Stornos.size()));
    EXPECT_EQ(manager.Request("CloseNewOrders", {{"user_id", "1"}})["status"], TJson(true));

    // Every terminal's last broadcast of each desk is the desk as it stands.
    day.DrainAll();
    // Kept beyond this loop: the piece counts in the database are compared with it once the server
    // is stopped.
    std::map<std::string, TJson> finalContent;
    for (auto& desk : day.Desks) {
        TJson content = manager.Request("ListProductsInDesk", {{"desk_id", desk->Id}});
        // Belongs to this one answer, so it has to go before the content can equal a stored
        // broadcast.
        content.erase("request_uuid");
        finalContent[desk->Id] = content;
        for (auto& t : terminals) {
            // The terminal that changed the desk last is not held to its stored broadcast, which
            // need not contain its own change.
            if (day.LastChanger[desk->Id] == t->Index()) continue;
            auto seen = t->LastDesk.find(desk->Id);
            ASSERT_NE(seen, t->LastDesk.end()) << "terminal " << t->Index() << " never saw " << desk->Name;
            EXPECT_EQ(seen->second, content) << "terminal " << t->Index() << ", " << desk->Name;
        }
    }
    ASSERT_EQ(day.StopServer(), 0);

    // What waits goes up: every start's first synchronisation run sends it (orders five a run),
    // until the closure has gone.
    auto closureSent = [&] { return !day.SimGet("/sim/received/closures").empty(); };
    // With four payments out of every five still to send in the worst case aside, 39 paid orders
    // at five a run need at most eight starts, so 20 leaves room. The loop ends as soon as the
    // cloud holds a closure.
    for (int start = 0; start < 20 && !closureSent(); ++start) {
        // Counted before the start because the logs of earlier starts are still in the folder.
        // With three finished runs logged, the wait below ends when the count is no longer 3.
        const size_t runs = Occurrences(AllLogs(day.ServerDir), "Synchronizace DB dokončena");
        day.StartServer();
        {
            // The enclosing block ends this terminal before StopServer is called.
            TDayTerminal terminal(0, false, day.Ports, day.Credentials(0));
            EXPECT_EQ(terminal.Request("Desks")["status"], TJson(true));
            // Running out of time is not a failure here: the next start tries again, and the check
            // for exactly one closure reports it if nothing ever arrives.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (Occurrences(AllLogs(day.ServerDir), "Synchronizace DB dokončena") == runs &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_EQ(day.StopServer(), 0);
        std::cout << "Start " << start + 1 << ": " << day.SimGet("/sim/received/orders").size() << " of "
                  << day.Orders.size() << " orders in the cloud" << std::endl;
    }

    // The cloud: every order once, by its UUID, as it was paid.
    const TJson orders = day.SimGet("/sim/received/orders");
    EXPECT_EQ(orders.size(), day.Orders.size());
    std::set<std::string> quelmarIds;
    int repeated = 0;
    // Exactly one match for each expected UUID, together with the equal sizes above, also rules
    // out orders the day never made.
    for (const TDayOrder& expected : day.Orders) {
        int found = 0;
        for (const TJson& record : orders) {
            if (record["uuid"] != expected.Uuid) continue;
            ++found;
            // A record without uploads counts as sent once. One with uploads of 3 adds 2, which is
            // printed but does not fail the test.
            repeated += record.value("uploads", 1) - 1;
            // Collected for the closure, which lists its orders by this id and not by UUID.
            quelmarIds.insert(record["quelmar_id"].get<std::string>());
            const TJson& data = record["data"];
            EXPECT_EQ(data["order"]["payment_method"], expected.Payment);
            EXPECT_EQ(data["order"]["type"], expected.Type);
            EXPECT_EQ(data["invoice"]["name"], expected.DeskName);
            EXPECT_EQ(Amount(data["totals"]["total_vat"]), Amount(expected.Total)) << data.dump();
            // The fik must be filled exactly when the order was registered with EET, so a missing
            // one and an unexpected one both fail.
            EXPECT_EQ(data["eet"]["fik"] != "", expected.Eet) << data.dump();
        }
        EXPECT_EQ(found, 1) << "order " << expected.Uuid << " of " << expected.DeskName;
    }
    std::cout << "Orders uploaded again (answered alike by the cloud): " << repeated << std::endl;

    // The closure once, with the day's sums and every order.
    const TJson closures = day.SimGet("/sim/received/closures");
    // Has to be an ASSERT, because closures[0] is read next.
    ASSERT_EQ(closures.size(), 1u) << closures.dump();
    const TJson& closure = closures[0]["data"];
    EXPECT_EQ(closure["user_id"], "1");
    EXPECT_EQ(Amount(closure["price"]), complete);
    EXPECT_EQ(Amount(closure["cash"]), byPayment["CASH"]);
    EXPECT_EQ(Amount(closure["card"]), byPayment["CREDIT_CARD"]);
    EXPECT_EQ(Amount(closure["ticket"]), byPayment["TICKET"]);
    EXPECT_EQ(Amount(closure["enterprise"]), byPayment["ENTERPRISE_ACCOUNT"]);
    EXPECT_EQ(Amount(closure["delivery_normal"]), byType["NORMAL"]);
    EXPECT_EQ(Amount(closure["delivery_takeaway"]), byType["TAKEAWAY"]);
    // Comes from the desks left open by the last Payments call.
    EXPECT_GT(Amount(closure["not_payed"]), 0);
    std::set<std::string> closed;
    for (const TJson& id : closure["oid"]) closed.insert(id.get<std::string>());
    EXPECT_EQ(closed, quelmarIds);

    // Each cancellation once.
    const TJson stornos = day.SimGet("/sim/received/storno");
    // Multisets, because the same product may be cancelled more than once on a desk and each time
    // must be matched. A piece of product 5 returned to stock from "Stůl 7" becomes "Stůl 7/5/1".
    std::multiset<std::string> sentStornos, madeStornos;
    for (const TJson& record : stornos) {
        const TJson& data = record["data"];
        EXPECT_EQ(data["count"], "1");
        sentStornos.insert(data["table"].get<std::string>() + "/" + data["product"]["product_id"].get<std::string>() +
                           "/" + data["to_ware"].get<std::string>());
    }
    for (const TDayStorno& s : day.Stornos)
        madeStornos.insert(s.DeskName + "/" + s.ProductId + "/" + (s.ToStock ? "1" : "0"));
    EXPECT_EQ(sentStornos, madeStornos);

    // Each timeline row once.
    std::map<std::string, int> rows;
    // A record without an action is counted under the empty key, where the size comparison below
    // exposes it.
    for (const TJson& record : day.SimGet("/sim/received/timeline")) ++rows[record["data"].value("action", "")];
    for (const std::string& action : day.TimelineActions) EXPECT_EQ(rows[action], 1) << action;
    EXPECT_EQ(rows.size(), day.TimelineActions.size());

    // The stock: counted in the morning, less what was sold, plus what came back.
    const TJson cloudStock = day.SimGet("/sim/stock")[TRestaurantDay::Hash];
    // With 12 pieces ordered and 2 returned, 500 - 12 + 2 = 490 is expected. A piece cancelled
    // without returning to stock is not added back, and a product nobody ordered stays at 500.
    for (const TDayProduct& p : day.Products)
        EXPECT_EQ(Amount(cloudStock[p.Id]),
                  TRestaurantDay::StockCounted - day.Ordered[p.Id] + day.ReturnedToStock[p.Id])
            << "product " << p.Id << " " << p.Name;

    // Every kitchen ticket reached kitchen production once, with the pieces of its round.
    const TJson tickets = day.SimGet("/sim/received/tickets");
    EXPECT_EQ(tickets.size(), day.Tickets.size());
    // Pieces are summed per desk and product, so the order of the tickets does not matter: rounds
    // of 2 and 1 give 3 on both sides.
    std::map<std::string, int> sentPieces, madePieces;
    for (const TJson& record : tickets)
        for (const TJson& item : record["data"]["items"])
            sentPieces[record["data"]["invoice"]["name"].get<std::string>() + "/" +
                       item["orig_id"].get<std::string>()] += static_cast<int>(Amount(item["count"]));
    for (const TDayTicket& t : day.Tickets)
        for (const auto& [product, pieces] : t.Pieces) madePieces[t.DeskName + "/" + product] += pieces;
    EXPECT_EQ(sentPieces, madePieces);
    // ... and each was printed once on the kitchen printer.
    if (day.Cups) {
        // Printing may lag behind the server, hence the wait. The exact comparison after it also
        // catches a ticket printed twice.
        EXPECT_TRUE(day.Cups->WaitForJobs(day.Tickets.size(), std::chrono::seconds(120)));
        EXPECT_EQ(day.Cups->ReceivedJobs().size(), day.Tickets.size());
        // Each printed ticket shows its desk: as many tickets per desk as rounds sent to the kitchen.
        std::map<std::string, int> printedPerDesk, sentPerDesk;
        for (const TDayTicket& t : day.Tickets) ++sentPerDesk[t.DeskName];
        for (const std::string& job : day.Cups->ReceivedJobs()) {
            const std::string text = TCupsTestServer::JobText(job);
            for (const auto& [desk, count] : sentPerDesk) {
                // "Stůl 1" is not found in "Stůl 12".
                for (size_t at = text.find(desk); at != std::string::npos; at = text.find(desk, at + 1)) {
                    const size_t end = at + desk.size();
                    // Looks at the character after the name: in "Stůl 12" the name "Stůl 1" is
                    // followed by a digit, so the search moves on. The cast is needed because
                    // std::isdigit is undefined for negative char values, which UTF-8 text can
                    // contain.
                    if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) {
                        ++printedPerDesk[desk];
                        // One ticket counts once for a desk, even if it shows the name several
                        // times.
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(printedPerDesk, sentPerDesk);
    }
    std::cout << "Kitchen tickets: " << day.Tickets.size() << " to kitchen production"
              << (day.Cups ? ", printed " + std::to_string(day.Cups->ReceivedJobs().size()) : std::string())
              << std::endl;

    // The database keeps the open desks and the closed shift's cancellations; the closed orders,
    // the reported stock movements and timeline rows are gone.
    {
        SQLite::Database db(day.ServerDir.File(std::string("data/") + TRestaurantDay::Hash + ".db"),
                            SQLite::OPEN_READONLY);
        auto count = [&](const std::string& aSql) { return db.execAndGet(aSql).getInt(); };
        EXPECT_EQ(count("SELECT COUNT(*) FROM closures"), 1);
        // These queries take a time before 1902 as not set: a closure with a later synced_at was
        // sent, and a desk with an earlier closed is still open.
        EXPECT_EQ(count("SELECT COUNT(*) FROM closures WHERE synced_at > '1902-01-01 00:00:00'"), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders_items WHERE id_desk = 0 OR id_order <> 0"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM discounts WHERE id_order > 0"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM warehouse"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM timeline"), 0);
        // The restarts above reuse the credentials of terminal 0, so they must not add a client.
        EXPECT_EQ(count("SELECT COUNT(*) FROM clients"), TRestaurantDay::TerminalCount);
        EXPECT_EQ(count("SELECT COUNT(*) FROM storno"), static_cast<int>(day.Stornos.size()));
        // The subquery stands for a single id, as the first check found just one closure.
        EXPECT_EQ(count("SELECT COUNT(*) FROM storno WHERE closed > '1902-01-01 00:00:00' AND id_closure = "
                        "(SELECT id FROM closures)"),
                  static_cast<int>(day.Stornos.size()));
        std::set<std::string> open, stored;
        for (auto& desk : day.Desks)
            if (desk->Open) open.insert(desk->Id);
        SQLite::Statement desks(db, "SELECT id FROM desks WHERE closed < '1902-01-01 00:00:00' AND startup = 0");
        while (desks.executeStep()) stored.insert(desks.getColumn(0).getString());
        EXPECT_EQ(stored, open);
        for (const std::string& id : open) {
            // The pieces the manager was shown before closing must equal the stored ones. IFNULL
            // turns the sum over no rows into 0, so an open desk that was emptied by transfers
            // still compares.
            int pieces = 0;
            for (const TJson& line : finalContent[id]["items"]) pieces += static_cast<int>(Amount(line["count"]));
            EXPECT_EQ(count("SELECT IFNULL(SUM(count), 0) FROM orders_items WHERE id_desk = " + id), pieces);
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders_items WHERE id_desk NOT IN (SELECT id FROM desks WHERE "
                        "closed < '1902-01-01 00:00:00')"),
                  0);
    }
    // A missing folder means nothing waits, and iterating over it would throw. Empty subfolders do
    // not count, only files.
    size_t waiting = 0;
    if (fs::is_directory(day.ServerDir.File("ToBeSend")))
        for (const auto& entry : fs::recursive_directory_iterator(day.ServerDir.File("ToBeSend")))
            waiting += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(waiting, 0u) << "kitchen tickets still queued";

    // No secret in any log or console line, while the logs do hold the day's traffic.
    const std::string logs = AllLogs(day.ServerDir);
    // These two checks show that the logs contain requests and masked values, so finding no secret
    // below is not merely the result of empty logs.
    EXPECT_NE(logs.find("LoginUser"), std::string::npos);
    EXPECT_NE(logs.find("*****"), std::string::npos);
    // Without a collected token the loop below would pass without having tested any.
    ASSERT_FALSE(day.Secrets.Tokens.empty());
    std::vector<std::pair<std::string, std::string>> secrets = {
        {"application key", day.Secrets.AppKey}, {"certificate password", day.Secrets.CertificatePassword}};
    for (const auto& [user, pin] : day.Secrets.Pins) secrets.emplace_back("PIN of user " + std::to_string(user), pin);
    for (const std::string& token : day.Secrets.Tokens) secrets.emplace_back("token", token);
    for (const auto& [what, secret] : secrets) {
        const size_t at = logs.find(secret);
        // The message names the kind of secret and shows 200 characters of log from 80 before the
        // hit: a hit at 500 prints from 420, one at 30 from the beginning.
        EXPECT_EQ(at, std::string::npos) << what << " logged: ..."
                                         << logs.substr(at == std::string::npos ? 0 : (at > 80 ? at - 80 : 0), 200);
    }
}
