// The server binary killed (SIGKILL) at random moments while terminals over TCP and WebSocket
// send a stream of desk rounds ("CloseDesk") and payments ("CreateOrderByDesk"), and started again,
// many times. After every kill the database must pass integrity_check, every desk must hold exactly
// its last committed round or the one in flight, and every paid order exactly the round it paid;
// after every restart the terminals must see the same through the protocol. A payment whose answer
// a kill took is asked again with its request id after the restart, as a terminal does (and may be
// killed again): it must answer the round's order, made once.
//
// The cloud takes the stock movements and holds its answer a while, so every third kill falls
// while a stock upload waits for it. Every confirmed piece of the counted product must be in the
// cloud or in the store; more than once only when the upload in flight at a kill had reported it.
//
// The moments come from a seed printed at the start; QUELMAR_CRASH_SEED repeats a run and
// QUELMAR_CRASH_CYCLES sets the number of kills.
#include "CrashRounds.h"

#include "base/ServerApiResponse.h"
#include "support/CloudSimProcess.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/Terminals.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* Hash = "quelmar-demo";
constexpr int TerminalCount = 4;
constexpr int DesksPerTerminal = 2;
constexpr int DeskCount = TerminalCount * DesksPerTerminal;
constexpr const char* WaiterId = "2";

uint64_t EnvNumber(const char* aName, uint64_t aDefault) {
    const char* text = std::getenv(aName);
    return text && *text ? std::strtoull(text, nullptr, 10) : aDefault;
}

// The answer did not come: the server went away (or never answered).
class EConnectionLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One terminal: TCP or WebSocket, from its own loopback address, with one of the demo devices.
class TCrashTerminal {
  public:
    TCrashTerminal(int aNumber, bool aWebSocket)
        : FNumber(aNumber), FWebSocket(aWebSocket), FSource("127.0.0." + std::to_string(2 + aNumber)),
          FDevice("BAR-0" + std::to_string(1 + aNumber % 3)) {}

    void Connect(uint16_t aPort, uint16_t aWebSocketPort) {
        FTcp.reset();
        FWs.reset();
        try {
            if (FWebSocket)
                FWs = ConnectWhenListening<TWebSocketTerminal>(FSource, aWebSocketPort);
            else
                FTcp = ConnectWhenListening<TTcpTerminal>(FSource, aPort);
        } catch (const std::exception& e) {
            throw EConnectionLost(std::string("connect: ") + e.what());
        }
    }
    void Disconnect() {
        FTcp.reset();
        FWs.reset();
    }

    // aUuid: the request id to send, a new one when empty.
    TJson Request(const std::string& aMethod, const TJson& aMembers = TJson::object(),
                  const std::string& aUuid = "") {
        const std::string uuid = aUuid.empty() ? "t" + std::to_string(FNumber) + "-" + std::to_string(++FSent) : aUuid;
        TJson request = {{"method", aMethod},    {"hash", Hash},
                         {"api_login", "demo"},  {"api_app_key", "demo-app-key"},
                         {"device_id", FDevice}, {"application_type", "BAR"},
                         {"app_ver", "1.0"}};
        for (const auto& [key, value] : aMembers.items())
            request[key] = value;
        request["request_uuid"] = uuid;
        try {
            if (FTcp) return TJson::parse(FTcp->Request(request.dump()));
            if (!FWs) throw std::runtime_error("not connected");
            FWs->SendText(request.dump());
            for (;;) {
                // Broadcasts of the other terminals' changes arrive in between.
                TJson answer = TJson::parse(FWs->ReceiveText());
                if (answer.value("request_uuid", "") == uuid) return answer;
            }
        } catch (const TJson::exception& e) {
            throw std::runtime_error(aMethod + ": answer is no JSON: " + e.what());
        } catch (const std::exception& e) {
            throw EConnectionLost(aMethod + ": " + e.what());
        }
    }

    const std::string& Device() const { return FDevice; }
    std::string Name() const { return (FWebSocket ? "WebSocket terminal " : "TCP terminal ") + FSource; }

  private:
    int FNumber;
    bool FWebSocket;
    std::string FSource, FDevice;
    int FSent = 0;
    std::unique_ptr<TTcpTerminal> FTcp;
    std::unique_ptr<TWebSocketTerminal> FWs;
};

// What the terminals know of one desk.
struct TDeskModel {
    int Number = 0;
    long long ID = 0;
    int Holds = 0;    // the round the desk holds; 0: nothing
    int LastSent = 0; // the newest round sent
    enum class TPending { None, Round, Payment } Pending = TPending::None;
    int PendingRound = 0;  // the round sent, or paid, when the server died
    int RetryRound = 0;    // a payment of this round whose answer a kill took: asked again
    std::vector<int> Paid; // rounds paid, answered or found in the store
};

// One session of all terminals, from the server's start to its kill.
struct TSession {
    uint16_t Port = 0, WebSocketPort = 0;
    bool Work = true; // false: only check what the desks hold
    std::atomic<int> Ready{0};
    std::atomic<int> Ended{0};
    std::atomic<bool> Killed{false};
    std::atomic<bool> Failed{false};
    std::mutex Lock;
    std::vector<std::string> Faults;
    int Rounds = 0, Payments = 0;

    void Fault(const std::string& aText) {
        std::lock_guard<std::mutex> guard(Lock);
        Faults.push_back(aText);
        Failed = true;
    }
};

// The cloud's side of the counted product's stock.
class TCloudStock {
  public:
    TCloudStock(httplib::Client& aControl) : FControl(aControl) { FStart = Level(); }

    // Pieces the cloud has taken off its stock since the test began.
    double Taken() { return FStart - Level(); }
    // The stock uploads the cloud has received, each the pieces of the counted product it reported.
    std::vector<double> Posts() {
        std::vector<double> posts;
        for (const TJson& record : Get("/sim/received/stock")) {
            const TJson products = record["data"].value("products", TJson::object());
            const auto counted = products.find(std::to_string(CountedProduct));
            posts.push_back(counted == products.end() ? 0 : Amount(*counted));
        }
        return posts;
    }

  private:
    static double Amount(const TJson& aValue) {
        return aValue.is_number() ? aValue.get<double>() : std::stod(aValue.get<std::string>());
    }
    TJson Get(const std::string& aPath) {
        auto answer = FControl.Get(aPath);
        if (!answer || answer->status != 200) throw std::runtime_error("cloud stand-in: GET " + aPath);
        return TJson::parse(answer->body);
    }
    double Level() {
        const TJson stock = Get("/sim/stock").value(Hash, TJson::object());
        const auto counted = stock.find(std::to_string(CountedProduct));
        return counted == stock.end() ? 0 : Amount(*counted);
    }

    httplib::Client& FControl;
    double FStart = 0;
};

std::string Str(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The desk's content as the protocol shows it ("ListProductsInDesk"), checked against the round it
// must hold; answers the content for the next round.
TJson CheckedContent(TCrashTerminal& aTerminal, const TDeskModel& aDesk, TSession& aSession) {
    TJson content = aTerminal.Request("ListProductsInDesk", {{"desk_id", std::to_string(aDesk.ID)}});
    const std::string what = "desk " + std::to_string(aDesk.Number) + " seen by " + aTerminal.Name();
    if (content.value("status", false) != true || !content["items"].is_array() ||
        !content["discounts"].is_array()) {
        aSession.Fault(what + ": " + content.dump());
        return content;
    }
    std::set<std::string> seen, expected;
    for (const TJson& line : content["items"])
        seen.insert(Str(line, "name") + " x" + Str(line, "count") + " confirmed " +
                    Str(line, "closed_count"));
    std::string discounts;
    for (const TJson& discount : content["discounts"])
        discounts += Str(discount, "real_discount") + ";";
    std::string wantDiscounts, wantNote;
    if (aDesk.Holds > 0) {
        for (const TRoundItem& item : RoundItems(aDesk.Holds))
            expected.insert(RoundItemName(aDesk.Number, aDesk.Holds, item.Tag) + " x" +
                            std::to_string(item.Count) + " confirmed " + std::to_string(item.Count));
        wantDiscounts = std::to_string(aDesk.Holds) + ";";
        wantNote = "R" + std::to_string(aDesk.Holds);
    }
    if (seen != expected || discounts != wantDiscounts || Str(content, "note") != wantNote)
        aSession.Fault(what + ": holds " + content.dump() + ", not round " + std::to_string(aDesk.Holds));
    return content;
}

// The next round of the desk: item A keeps its row, B and C are new, the discount keeps its row on
// odd rounds.
void SendRound(TCrashTerminal& aTerminal, TDeskModel& aDesk, TSession& aSession) {
    const TJson content = CheckedContent(aTerminal, aDesk, aSession);
    const int round = ++aDesk.LastSent;
    TJson items = TJson::array();
    for (const TRoundItem& want : RoundItems(round)) {
        std::string id = "0", confirmed = "0";
        if (want.Tag == 'A')
            for (const TJson& line : content.value("items", TJson::array()))
                if (Str(line, "product_id") == std::to_string(want.Product)) {
                    id = Str(line, "id");
                    confirmed = Str(line, "closed_count");
                }
        items.push_back({{"id", id},
                         {"product_id", std::to_string(want.Product)},
                         {"name", RoundItemName(aDesk.Number, round, want.Tag)},
                         {"price", std::to_string(want.Price)},
                         {"vat", std::to_string(want.Vat)},
                         {"vat_type", want.VatType},
                         {"count", std::to_string(want.Count)},
                         {"closed_count", confirmed},
                         {"is_half", "0"}});
    }
    std::string discountId = "0";
    if (round % 2 == 1)
        for (const TJson& discount : content.value("discounts", TJson::array()))
            discountId = Str(discount, "id");
    TJson discounts = TJson::array({{{"id", discountId},
                                     {"discount_type", "$"},
                                     {"discount", std::to_string(round)},
                                     {"real_discount", std::to_string(round)},
                                     {"created_by", WaiterId}}});
    aDesk.Pending = TDeskModel::TPending::Round;
    aDesk.PendingRound = round;
    TJson answer = aTerminal.Request("CloseDesk", {{"id", std::to_string(aDesk.ID)},
                                                   {"user_id", WaiterId},
                                                   {"note", "R" + std::to_string(round)},
                                                   {"print", false},
                                                   {"items", items},
                                                   {"discounts", discounts}});
    aDesk.Pending = TDeskModel::TPending::None;
    if (answer.value("status", false) != true) {
        aSession.Fault("desk " + std::to_string(aDesk.Number) + ", round " + std::to_string(round) +
                       " refused: " + answer.dump());
        return;
    }
    aDesk.Holds = round;
    std::lock_guard<std::mutex> guard(aSession.Lock);
    ++aSession.Rounds;
}

// Pays round aRound of the desk (the round it holds, or one whose payment is asked again); each
// round's payment has its own request id.
void PayDesk(TCrashTerminal& aTerminal, TDeskModel& aDesk, TSession& aSession, int aRound) {
    aDesk.Pending = TDeskModel::TPending::Payment;
    aDesk.PendingRound = aRound;
    TJson answer = aTerminal.Request(
        "CreateOrderByDesk",
        {{"desk_id", std::to_string(aDesk.ID)}, {"payment_method", "CASH"}, {"created_by", WaiterId}},
        "pay-" + std::to_string(aDesk.Number) + "-" + std::to_string(aRound));
    aDesk.Pending = TDeskModel::TPending::None;
    aDesk.RetryRound = 0;
    const std::string what = "payment of desk " + std::to_string(aDesk.Number) + ", round " + std::to_string(aRound);
    if (answer.value("status", false) != true || !answer["order"].is_object()) {
        aSession.Fault(what + " refused: " + answer.dump());
        return;
    }
    const TJson& order = answer["order"];
    if (Str(order, "total") != std::to_string(RoundValue(aRound)) ||
        order.value("items", TJson::array()).size() != RoundItems(aRound).size())
        aSession.Fault(what + " answered " + order.dump());
    if (std::find(aDesk.Paid.begin(), aDesk.Paid.end(), aRound) == aDesk.Paid.end()) aDesk.Paid.push_back(aRound);
    aDesk.Holds = 0;
    std::lock_guard<std::mutex> guard(aSession.Lock);
    ++aSession.Payments;
}

// One terminal's part of a session: check its desks, then rounds and payments until the server
// dies (or, without work, until the checks are done).
void RunTerminal(TCrashTerminal& aTerminal, std::vector<TDeskModel*> aDesks, uint64_t aSeed,
                 TSession& aSession) {
    std::mt19937_64 random(aSeed);
    try {
        aTerminal.Connect(aSession.Port, aSession.WebSocketPort);
        for (TDeskModel* desk : aDesks)
            CheckedContent(aTerminal, *desk, aSession);
        ++aSession.Ready;
        // Payments whose answer the last kill took are asked again first.
        for (TDeskModel* desk : aDesks)
            if (desk->RetryRound > 0) PayDesk(aTerminal, *desk, aSession, desk->RetryRound);
        // A fault stops the work: what follows would only repeat it.
        while (aSession.Work && !aSession.Failed) {
            TDeskModel& desk = *aDesks[random() % aDesks.size()];
            if (desk.Holds > 0 && random() % 4 == 0)
                PayDesk(aTerminal, desk, aSession, desk.Holds);
            else
                SendRound(aTerminal, desk, aSession);
        }
    } catch (const EConnectionLost& e) {
        if (!aSession.Killed) aSession.Fault(aTerminal.Name() + " lost the server while it ran: " + e.what());
    } catch (const std::exception& e) {
        aSession.Fault(aTerminal.Name() + ": " + e.what());
    }
    aTerminal.Disconnect();
    ++aSession.Ended;
}

// Squares the terminals' knowledge with the store a killed server left: a desk holds its answered
// round or the one in flight; a payment in flight either made its whole order and closed the desk,
// or changed nothing. Answers the faults.
std::vector<std::string> Reconcile(TStoreSnapshot& aStore, std::vector<TDeskModel>& aDesks,
                                   int& aRoundsInFlightCommitted, int& aInFlight) {
    std::vector<std::string> faults;
    if (aStore.IntegrityCheck() != "ok") faults.push_back("integrity_check: " + aStore.IntegrityCheck());
    std::set<TPaidRound> stored;
    for (const TPaidRound& paid : aStore.PaidRounds())
        if (!stored.insert(paid).second)
            faults.push_back("round " + std::to_string(paid.Round) + " of desk " + std::to_string(paid.Desk) +
                             " paid twice");
    for (TDeskModel& desk : aDesks) {
        const TDeskState state = aStore.Desk(desk.Number);
        const std::string what = "desk " + std::to_string(desk.Number);
        const bool paidInStore = stored.count({desk.Number, desk.PendingRound}) > 0;
        switch (desk.Pending) {
        case TDeskModel::TPending::None:
            if (state.Round != desk.Holds)
                faults.push_back(what + " holds round " + std::to_string(state.Round) + ", answered was " +
                                 std::to_string(desk.Holds));
            break;
        case TDeskModel::TPending::Round:
            ++aInFlight;
            if (state.Round == desk.PendingRound) ++aRoundsInFlightCommitted;
            if (state.Round != desk.Holds && state.Round != desk.PendingRound)
                faults.push_back(what + " holds round " + std::to_string(state.Round) + ", neither " +
                                 std::to_string(desk.Holds) + " nor " + std::to_string(desk.PendingRound));
            desk.Holds = state.Round;
            break;
        case TDeskModel::TPending::Payment:
            ++aInFlight;
            desk.RetryRound = desk.PendingRound;
            if (paidInStore && state.Round == 0) {
                ++aRoundsInFlightCommitted;
                if (std::find(desk.Paid.begin(), desk.Paid.end(), desk.PendingRound) == desk.Paid.end())
                    desk.Paid.push_back(desk.PendingRound);
                desk.Holds = 0;
                if (!state.Closed) faults.push_back(what + " was paid but is open");
            } else if (paidInStore || state.Round != desk.Holds) {
                faults.push_back(what + ": payment of round " + std::to_string(desk.PendingRound) +
                                 " half done (order " + (paidInStore ? "made" : "not made") +
                                 ", desk holds " + std::to_string(state.Round) + ")");
            }
            break;
        }
        desk.Pending = TDeskModel::TPending::None;
        if (state.Round > 0 && state.Closed)
            faults.push_back(what + " holds round " + std::to_string(state.Round) + " but is closed");
    }
    std::set<TPaidRound> answered;
    for (const TDeskModel& desk : aDesks)
        for (int round : desk.Paid)
            answered.insert({desk.Number, round});
    for (const TPaidRound& paid : answered)
        if (!stored.count(paid))
            faults.push_back("the paid round " + std::to_string(paid.Round) + " of desk " +
                             std::to_string(paid.Desk) + " has no order");
    for (const TPaidRound& paid : stored)
        if (!answered.count(paid))
            faults.push_back("an order of round " + std::to_string(paid.Round) + " of desk " +
                             std::to_string(paid.Desk) + " that no terminal paid");
    aStore.CheckLeftovers();
    faults.insert(faults.end(), aStore.Faults().begin(), aStore.Faults().end());
    return faults;
}

TEST(CrashSafety, KilledServerKeepsWholeRoundsAndCompleteOrders) {
    const uint64_t seed = EnvNumber("QUELMAR_CRASH_SEED", std::random_device{}());
    const int cycles = static_cast<int>(EnvNumber("QUELMAR_CRASH_CYCLES", 30));
    std::cout << "Crash seed " << seed << " (QUELMAR_CRASH_SEED=" << seed << " repeats it), " << cycles
              << " kills" << std::endl;
    std::mt19937_64 random(seed);

    TCloudSimProcess cloud;
    // The cloud takes a stock upload at once and answers it 400 ms later.
    constexpr int StockAnswerLateMs = 400;
    httplib::Client control(cloud.Host(), cloud.Port());
    auto fault = control.Post("/sim/fault",
                              R"({"late_ms":{"warehouse/decrease-stock":)" + std::to_string(StockAnswerLateMs) + "}}",
                              "application/json");
    ASSERT_TRUE(fault && fault->status == 200);
    TCloudStock cloudStock(control);

    TTempFolder folder("quelmar-crash-");
    TSession first;
    first.Port = FreeLoopbackPort();
    first.WebSocketPort = FreeLoopbackPort();
    WriteFileText(folder.File("Quelmar.ini"),
                  "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(first.Port) +
                      "\nWebSocketPort=" + std::to_string(first.WebSocketPort) +
                      "\nBroadcastPort=" + std::to_string(FreeLoopbackPort()) +
                      "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + cloud.BaseUrl() +
                      "\nAppDir=" + folder.File("data") + "\n");
    const std::string database = folder.File("data") + "/" + Hash + ".db";

    std::vector<TCrashTerminal> terminals;
    for (int t = 0; t < TerminalCount; ++t)
        terminals.emplace_back(t, t % 2 == 1);
    std::vector<TDeskModel> desks(DeskCount);
    std::map<int, long long> deskIDs;

    // The restaurant: the terminals registered, the catalogue downloaded, the desks opened.
    auto server = std::make_unique<TServerProcess>(folder);
    ASSERT_TRUE(server->Started()) << ServerBinary();
    {
        TCrashTerminal& setup = terminals[0];
        setup.Connect(first.Port, first.WebSocketPort);
        for (const char* device : {"BAR-01", "BAR-02", "BAR-03"}) {
            TJson answer = setup.Request("RegisterClient", {{"device_id", device}});
            ASSERT_EQ(answer.value("status", false), true) << answer.dump();
        }
        // The first synchronisation run brings the catalogue, whose prices and VAT the rounds use.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (setup.Request("ProductsList").value("products", TJson::array()).size() < 3) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no catalogue";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        for (int d = 0; d < DeskCount; ++d) {
            TJson answer = setup.Request("CreateDesk", {{"name", "Crash " + std::to_string(d + 1)}});
            ASSERT_EQ(answer.value("status", false), true) << answer.dump();
            desks[d].Number = d + 1;
            desks[d].ID = std::stoll(Str(answer["desk"], "id"));
            deskIDs[d + 1] = desks[d].ID;
        }
        setup.Disconnect();
    }

    int rounds = 0, payments = 0, inFlight = 0, inFlightCommitted = 0, killsInStockPost = 0, doubled = 0;
    // One session of all terminals; answers its faults. On every third cycle the kill waits for a
    // stock upload (as long as its answer is held, or until a time without one) and falls within it.
    auto runSession = [&](bool aWork, int aCycle, std::unique_ptr<TServerProcess>& aServer) {
        TSession session;
        session.Port = first.Port;
        session.WebSocketPort = first.WebSocketPort;
        session.Work = aWork;
        std::vector<std::thread> threads;
        for (int t = 0; t < TerminalCount; ++t) {
            std::vector<TDeskModel*> own;
            for (int k = 0; k < DesksPerTerminal; ++k)
                own.push_back(&desks[t * DesksPerTerminal + k]);
            threads.emplace_back(RunTerminal, std::ref(terminals[t]), own, seed + 1000 * aCycle + t,
                                 std::ref(session));
        }
        if (aWork) {
            // Every terminal busy, then the kill at a random moment.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (session.Ready + session.Ended < TerminalCount &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (aCycle % 3 == 0) {
                const size_t posts = cloudStock.Posts().size();
                const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (cloudStock.Posts().size() == posts && std::chrono::steady_clock::now() < waitEnd)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (cloudStock.Posts().size() > posts) ++killsInStockPost;
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % (StockAnswerLateMs - 50)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 900));
            }
            session.Killed = true;
            aServer->Kill();
            aServer.reset();
        }
        for (std::thread& thread : threads)
            thread.join();
        rounds += session.Rounds;
        payments += session.Payments;
        return session.Faults;
    };
    auto report = [&](const std::vector<std::string>& aFaults, const std::string& aWhen) {
        for (const std::string& f : aFaults)
            ADD_FAILURE() << aWhen << ": " << f;
        return aFaults.empty();
    };
    // Every confirmed piece of the counted product went out of stock: into the cloud or still in the
    // store. A piece is in both only when the upload in flight at a kill had reported it (the cloud
    // took it, the server died before deleting it); nothing more, and nothing lost.
    double excess = 0;
    size_t postsSeen = 0;
    auto checkStock = [&](TStoreSnapshot& aStore, bool aKilled) {
        std::vector<std::string> faults;
        const std::vector<double> posts = cloudStock.Posts();
        const double now = cloudStock.Taken() + aStore.CountedStock() - aStore.CountedPieces();
        const double inFlight = aKilled && posts.size() > postsSeen ? posts.back() : 0;
        if (now < excess)
            faults.push_back("product " + std::to_string(CountedProduct) + ": " + std::to_string(excess - now) +
                             " pieces out of stock reached neither the cloud nor the store");
        else if (now != excess && now != excess + inFlight)
            faults.push_back("product " + std::to_string(CountedProduct) + ": " + std::to_string(now - excess) +
                             " pieces reported twice, the upload in flight held " + std::to_string(inFlight));
        if (now > excess) ++doubled;
        excess = now;
        postsSeen = posts.size();
        return faults;
    };

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const std::string when = "kill " + std::to_string(cycle) + " (seed " + std::to_string(seed) + ")";
        if (!server) {
            server = std::make_unique<TServerProcess>(folder);
            ASSERT_TRUE(server->Started());
        }
        if (!report(runSession(true, cycle, server), when)) break;
        TStoreSnapshot store(database, folder.File("copy"), deskIDs);
        if (!report(Reconcile(store, desks, inFlightCommitted, inFlight), when)) break;
        if (!report(checkStock(store, true), when)) break;
    }
    if (HasFailure()) return;

    // After the last kill: the terminals see what the store holds, the desk list and the orders of
    // the shift agree, and the server ends cleanly.
    server = std::make_unique<TServerProcess>(folder);
    ASSERT_TRUE(server->Started());
    ASSERT_TRUE(report(runSession(false, cycles + 1, server), "after the last restart"));
    TCrashTerminal check(0, true);
    check.Connect(first.Port, first.WebSocketPort);
    std::set<long long> listed, open;
    for (const TJson& desk : check.Request("Desks").value("desks", TJson::array()))
        listed.insert(std::stoll(Str(desk, "id")));
    std::multiset<std::string> paidTotals, listedTotals;
    for (const TDeskModel& desk : desks) {
        if (desk.Holds > 0) open.insert(desk.ID);
        for (int round : desk.Paid)
            paidTotals.insert(std::to_string(RoundValue(round)));
    }
    EXPECT_EQ(listed, open);
    for (const TJson& order : check.Request("ListNotClosedOrders").value("orders", TJson::array()))
        listedTotals.insert(Str(order, "total"));
    EXPECT_EQ(listedTotals, paidTotals);
    check.Disconnect();
    EXPECT_EQ(server->Terminate(), 0);
    server.reset();
    TStoreSnapshot store(database, folder.File("copy"), deskIDs);
    report(Reconcile(store, desks, inFlightCommitted, inFlight), "after the clean end");
    report(checkStock(store, false), "after the clean end");

    std::cout << cycles << " kills: " << rounds << " rounds and " << payments << " payments answered, "
              << inFlight << " in flight at a kill, " << inFlightCommitted << " of them committed; "
              << cloudStock.Posts().size() << " stock uploads, " << killsInStockPost
              << " kills while one waited for its answer, " << doubled
              << " kills that left the upload in flight reported twice"
              << std::endl;
}

} // namespace
