// Three restaurants on one server, everything at once: each restaurant's terminals (one over TCP
// with a broadcast connection, two over WebSocket) open desks, send rounds for the kitchen and pay
// with EET under the restaurant's own certificate, while upload ticks and a synchronisation run with
// catalogue downloads go on. The server runs in this process (so the test drives its upload tick);
// the cloud stand-in and the EET stand-in are real HTTP peers. At the end each restaurant's file
// holds only its own data, every kitchen ticket and order reached the cloud once for the right
// restaurant and terminal, and no WebSocket terminal saw another restaurant's broadcast.
#include "DayTerminal.h"
#include "KitchenPrinting.h"

#include "app/ServerHost.h"
#include "cloud/SyncClasses.h"
#include "eet/EETClasses.h"
#include "printing/PrintJobs.h"
#include "store/ConnectionPool.h"
#include "support/CloudSimProcess.h"
#include "support/CupsTestServer.h"
#include "support/EETTestKit.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <QGuiApplication>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The final checks tell the restaurants apart by Prefix plus a space: in desk, product and
// category names in the files, in ticket desk names and in broadcast texts. The prefixes must
// therefore differ, and none of them may be empty.
struct TRestaurantPlan {
    std::string Prefix;  // starts every name of its catalogue and desks
    // Hash is both the restaurant_hash sent to the cloud and the name of the database file,
    // data/<Hash>.db. EetHash names the certificate folder under data/certs, and IdProvoz leads
    // from a received sale back to the certificate it must be signed with.
    std::string Hash, Login, AppKey, EetHash, IdProvoz;
};

const std::vector<TRestaurantPlan> Plans = {
    {"Alfa", "tri-alfa", "tri-alfa", "AK-alfa-5c1", "tri-eet-alfa", "21"},
    {"Beta", "tri-beta", "tri-beta", "AK-beta-7d2", "tri-eet-beta", "22"},
    {"Gama", "tri-gama", "tri-gama", "AK-gama-9e3", "tri-eet-gama", "23"},
};
// Terminal 0 of a restaurant uses TCP and the others WebSocket (see t != 0 where they are made).
// The same number is expected as the row count of the clients table at the end.
constexpr int TerminalsEach = 3;
const char* const CertificatePassword = "tri-cert-heslo";

struct TProduct {
    std::string Id, Name, Price, VatType;
    // True only when the server's product list gives tc_ap as the boolean true; pieces of such
    // products are expected on kitchen tickets.
    bool Kitchen = false;
};

// What one restaurant's terminals did.
struct TRestaurantLog {
    // Filled by the main thread before the restaurant threads start. From then on a log is written
    // by its own restaurant's thread alone and read by the main thread after the join, so it needs
    // no lock.
    std::vector<TProduct> Products;
    std::vector<std::string> Desks;  // id -> name by position
    std::map<std::string, std::string> DeskName;
    // Ids of desks that a later round must not pick and a later payment must skip.
    std::set<std::string> PaidDesks;
    // desk name/product id -> kitchen pieces sent; device -> rounds with kitchen pieces
    std::map<std::string, int> KitchenPieces;
    std::map<std::string, int> TicketsByDevice;
    std::set<std::string> PaidOrders;  // order uuids
};

// Kitchen tickets are rendered, which needs a GUI application (offscreen in the tests); the test
// ends it after the server.
std::unique_ptr<QGuiApplication> StartApplication() {
    // Qt allows one application object per process. With one already there the caller gets null,
    // owns nothing, and its later reset() does nothing.
    if (QCoreApplication::instance()) return nullptr;
    // QGuiApplication keeps references to argc and argv for its whole life, so they are static and
    // outlast this call.
    static int argc = 1;
    static char name[] = "quelmar-test";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

// The server host (its transport and timers) on a service thread of its own, as the server runs it.
class THostThread {
  public:
    // FContext is moved before the thread starts, because an object can only be pushed away from
    // the thread it lives in. The host is then created inside FThread, so the Qt objects it makes
    // belong to that thread. Run blocks, so FHost is set by the time the constructor returns.
    // FromSettings runs here too, so the settings must be in place before this object is made.
    THostThread() {
        FContext = new QObject;
        FContext->moveToThread(&FThread);
        FThread.start();
        Run([this](TServerHost*&) {
            FHost = new TServerHost(TTransportConfig::FromSettings());
            FHost->Create();
        });
    }
    // The host is disconnected and deleted in its own thread while the event loop still runs. Only
    // then is the loop ended and waited for, and FContext goes last, because Run needs it and its
    // thread must have finished before another thread deletes it.
    ~THostThread() {
        Run([this](TServerHost*&) {
            FHost->ButtonDisconnectClick();
            delete FHost;
            FHost = nullptr;
        });
        FThread.quit();
        FThread.wait();
        delete FContext;
    }
    // Queues the work to the host thread and waits until it has run, which is why capturing aWork
    // by reference is enough. Calls from several threads are run one after another by the event
    // loop. A call from the host thread itself would deadlock, as it would wait for its own loop.
    void Run(const std::function<void(TServerHost*&)>& aWork) {
        QMetaObject::invokeMethod(
            FContext, [this, &aWork] { aWork(FHost); }, Qt::BlockingQueuedConnection);
    }
    // Calls the timer's handler directly, so an upload tick happens when the test wants it.
    void Tick() {
        Run([](TServerHost*& aHost) { aHost->TimerMinuteTimer(); });
    }
    void Synchronize() {
        Run([](TServerHost*& aHost) { aHost->SynchronizeClick(); });
    }

  private:
    QThread FThread;
    QObject* FContext = nullptr;
    TServerHost* FHost = nullptr;
};

class TCloud {
  public:
    explicit TCloud(TCloudSimProcess& aSim) : FSim(aSim) {}
    TJson Received(const std::string& aKind) {
        httplib::Client client(FSim.Host(), FSim.Port());
        client.set_read_timeout(15, 0);
        auto result = client.Get(("/sim/received/" + aKind).c_str());
        if (!result || result->status != 200) throw std::runtime_error("stand-in: " + aKind);
        return TJson::parse(result->body);
    }

  private:
    TCloudSimProcess& FSim;
};

}  // namespace

// The order matters: settings, certificates and seed are written first, then the server starts,
// terminals register and catalogues arrive. Three restaurant threads and one timer thread run
// together and fill the logs. After they are joined, the remaining uploads are driven out and the
// server is ended, and only then are the cloud, EET, broadcasts and database files compared with
// the logs.
TEST(ThreeRestaurants, EachKeepsToItsOwnFileCloudRecordsAndBroadcasts) {
    TTempFolder dir{"quelmar-three-"};
    // Kept because the next line changes the current folder of the whole process; the last line of
    // the test puts it back.
    const std::string formerFolder = fs::current_path().string();
    dir.MakeCurrent();
    ::setenv("QUELMAR_INI", dir.File("Quelmar.ini").c_str(), 1);
    ::setenv("QUELMAR_REGISTRY", dir.File("registry.ini").c_str(), 1);
    // The fixed seed gives the restaurant threads the same dice in every run. How the threads
    // interleave still differs from run to run.
    std::mt19937 random(20261214);

    // The cloud: three restaurants, each with its own account, devices, catalogue and EET data.
    std::string demo;
    ASSERT_EQ(RunCloudSimToEnd({"--print-seed"}, &demo), 0);
    const TJson demoSeed = TJson::parse(demo);
    TJson seed = {{"restaurants", TJson::array()}};
    for (const TRestaurantPlan& plan : Plans) {
        // A copy of the first demo restaurant; what follows replaces what must differ between
        // restaurants and leaves the rest equal.
        TJson entry = demoSeed["restaurants"][0];
        TJson devices = TJson::array();
        // Gives ids such as T-Alfa-0. The same text is built again for the terminal's credentials,
        // so both places must change together.
        for (int t = 0; t < TerminalsEach; ++t) devices.push_back("T-" + plan.Prefix + "-" + std::to_string(t));
        entry["accounts"] = TJson::array({{{"login", plan.Login}, {"app_key", plan.AppKey}, {"devices", devices}}});
        TJson& restaurant = entry["restaurant"];
        restaurant["restaurant_hash"] = plan.Hash;
        restaurant["name"] = plan.Prefix + " bistro";
        // All three restaurants share one DIC, so a sale can be told apart by id_provoz but not by
        // its taxpayer.
        restaurant["invoices"]["dic"] = DefaultEETTestDIC;
        restaurant["eet"] = {{"enabled", true}, {"hash", plan.EetHash}, {"id_provoz", plan.IdProvoz}, {"id_pokl", "1"}};
        for (TJson& c : entry["categories"]) c["name"] = plan.Prefix + " " + c["name"].get<std::string>();
        entry["stock"] = TJson::object();
        for (TJson& p : entry["products"]) {
            p["name"] = plan.Prefix + " " + p["name"].get<std::string>();
            // A round adds a product at most once with at most 2 pieces, so 12 rounds add at most
            // 24 pieces of it; 1000 in stock is far above that.
            entry["stock"][p["product_id"].get<std::string>()] = 1000;
        }
        seed["restaurants"].push_back(entry);
    }
    WriteFileText(dir.File("seed.json"), seed.dump(2));
    TCloudSimProcess sim({"--seed", dir.File("seed.json")});
    TCloud cloud(sim);

    // EET: each restaurant signs with a certificate of its own, already in its certificate folder.
    TEETStandIn eet;
    const TTestIdentity authority = MakeTestCA("Tri test CA");
    std::map<std::string, std::string> certificateOf;  // id_provoz -> DER of the restaurant's certificate
    for (const TRestaurantPlan& plan : Plans) {
        // All certificates come from one authority but are issued separately, so the certificate
        // itself, not its issuer, shows which restaurant signed.
        const TTestIdentity identity = IssueCert(authority, plan.Prefix + " EET");
        const std::string folder = dir.File("data/certs/" + plan.EetHash);
        fs::create_directories(folder);
        WriteBinary(folder + "/certificate.p12", identity.Pkcs12(CertificatePassword, {authority.Cert.get()}));
        // The password file ends with CR LF, while the PKCS#12 file is locked with the bare
        // password. The payments get through only if the line end is dropped on reading.
        WriteBinary(folder + "/password.txt", std::string(CertificatePassword) + "\r\n");
        // Replace sets exactly these permissions, whatever the umask left: the folder for its
        // owner alone, the two files readable and writable by the owner.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        for (const char* file : {"/certificate.p12", "/password.txt"})
            fs::permissions(folder + file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        certificateOf[plan.IdProvoz] = identity.CertDer();
    }
    // A relative path, which lands in the temporary folder because that was made current above.
    fs::create_directories("certs");
    WriteBinary("certs/trusted_CA_pg.der", eet.CA().CertDer());
    WriteBinary("certs/trusted_CA_prod.der", ReadBinary(EETTestData("trusted_CA_prod.der")));
    WriteBinary("certs/trusted_CA_prod_ROOT.der", ReadBinary(EETTestData("trusted_CA_prod_ROOT.der")));

    TDayPorts ports;
    std::set<uint16_t> taken;
    // The three ports must differ, but nothing listens on a returned port yet, so the same number
    // may come back. insert reports a repeat by false and the loop then asks for another port.
    for (uint16_t* port : {&ports.Tcp, &ports.WebSocket, &ports.Broadcast}) {
        do *port = FreeLoopbackPort();
        while (!taken.insert(*port).second);
    }
    std::string ini = "[Seting]\nListenAddress=127.0.0.1\nPort=" + std::to_string(ports.Tcp) +
                      "\nWebSocketPort=" + std::to_string(ports.WebSocket) +
                      "\nBroadcastPort=" + std::to_string(ports.Broadcast) +
                      "\napi_host=API_DEV_URL\nAPI_DEV_URL=" + sim.BaseUrl() + "\nAPI_URL=" + sim.BaseUrl() +
                      "\nAppDir=" + dir.File("data") + "\nEET_PG_URL=" + eet.URL() +
                      "\nEET_URL=https://127.0.0.1:9/eet/services/EETServiceSOAP/v3\nEET_TLS_CA_FILE=" +
                      fs::absolute(eet.CAFile()).string() +
                      "\nKitchenProduction=1\nOtherProductsPrintBons=0\nSendOpenedTablesToApi=0\n";
    // The check of the print jobs at the end runs only if this is not null after the kitchen
    // settings are made.
    TCupsTestServer* cups = nullptr;
    ini += KitchenPrintingSettings(dir.Path(), cups);
    WriteFileText(dir.File("Quelmar.ini"), ini);

    std::unique_ptr<QGuiApplication> application = StartApplication();
    auto host = std::make_unique<THostThread>();
    std::vector<std::vector<std::unique_ptr<TDayTerminal>>> terminals(Plans.size());
    for (size_t r = 0; r < Plans.size(); ++r) {
        for (int t = 0; t < TerminalsEach; ++t) {
            const TRestaurantPlan& plan = Plans[r];
            TJson credentials = {{"api_login", plan.Login},
                                 {"api_app_key", plan.AppKey},
                                 {"device_id", "T-" + plan.Prefix + "-" + std::to_string(t)},
                                 {"application_type", "BAR"},
                                 {"app_ver", "1.0"},
                                 {"hash", plan.Hash}};
            // The index is unique over all restaurants: terminal 1 of Gama (r = 2) gets 2 * 3 + 1
            // = 7. Desk names contain it, so they don't repeat within a restaurant.
            terminals[r].push_back(std::make_unique<TDayTerminal>(static_cast<int>(r) * TerminalsEach + t, t != 0,
                                                                  ports, credentials));
            TJson answer = terminals[r].back()->Request("RegisterClient");
            ASSERT_EQ(answer.value("status", TJson(false)), TJson(true)) << answer.dump();
            ASSERT_EQ(answer["restaurant"]["restaurant_hash"], plan.Hash);
        }
    }

    // The catalogues come with the synchronisation runs (one restaurant after the other in a run).
    std::vector<TRestaurantLog> logs(Plans.size());
    // One limit of 90 seconds for all three catalogues together, not for each of them.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (size_t r = 0; r < Plans.size(); ++r) {
        for (;;) {
            TJson products = terminals[r][0]->Request("ProductsList")["products"];
            // Fewer than ten products counts as a catalogue that hasn't arrived, so the loop asks
            // again after another synchronisation.
            if (products.size() >= 10) {
                for (const TJson& p : products) {
                    TProduct product{TextMember(p, "pi"), TextMember(p, "n"), TextMember(p, "pn"),
                                     TextMember(p, "vn"), p["tc_ap"] == TJson(true)};
                    // rfind with position 0 is a starts-with test: it yields 0 for a match at the
                    // start and npos otherwise.
                    EXPECT_EQ(product.Name.rfind(Plans[r].Prefix + " ", 0), 0u) << product.Name;
                    logs[r].Products.push_back(product);
                }
                break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no catalogue for " << Plans[r].Hash;
            // When a run can't start now the request is skipped, and the next pass 300 ms later
            // tries again.
            if (CanRunSync()) host->Synchronize();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    for (auto& own : terminals)
        for (auto& terminal : own) {
            TJson login = terminal->Request("LoginUser", {{"bar_user_id", "2"}, {"password", "2222"}});
            ASSERT_EQ(login.value("status", TJson(false)), TJson(true)) << login.dump();
        }

    // The day of each restaurant, all three at once.
    auto work = [&](size_t r, unsigned aSeed) {
        // A generator isn't meant to be shared between threads, so each thread has its own. The
        // thread also touches only the log and terminals of its own r. EXPECT is used here because
        // ASSERT would leave just this lambda, not the test.
        std::mt19937 dice(aSeed);
        TRestaurantLog& log = logs[r];
        auto& own = terminals[r];
        for (auto& terminal : own)
            for (int n = 0; n < 2; ++n) {
                // Terminal 0 of Alfa makes "Alfa Stůl 0-0" and "Alfa Stůl 0-1"; three terminals
                // give six desks per restaurant.
                const std::string name = Plans[r].Prefix + " Stůl " + std::to_string(terminal->Index()) + "-" +
                                         std::to_string(n);
                TJson answer = terminal->Request("CreateDesk", {{"name", name}});
                EXPECT_EQ(answer.value("status", TJson(false)), TJson(true)) << answer.dump();
                const std::string id = TextMember(answer.value("desk", TJson::object()), "id");
                log.Desks.push_back(id);
                log.DeskName[id] = name;
            }
        for (int round = 0; round < 12; ++round) {
            TDayTerminal& terminal = *own[dice() % own.size()];
            std::string desk;
            // At most three of the six desks get paid, one each in rounds 3, 7 and 11, so an
            // unpaid desk is always left and the loop ends. With more payments or fewer desks it
            // could spin forever.
            do desk = log.Desks[dice() % log.Desks.size()];
            while (log.PaidDesks.count(desk));
            // The terminal is drawn at random, so it often handles a desk another one created. Its
            // present lines are read first because CloseDesk is sent the full list, old lines and
            // new.
            TJson content = terminal.Request("ListProductsInDesk", {{"desk_id", desk}});
            TJson items = TJson::array();
            std::set<std::string> onDesk;
            for (const TJson& line : content["items"]) {
                TJson item = TJson::object();
                // Only these fields go back. at() throws when one is missing, and an exception
                // leaving this thread would end the whole process.
                for (const char* name :
                     {"id", "product_id", "name", "price", "vat", "vat_type", "count", "closed_count"})
                    item[name] = line.at(name);
                items.push_back(item);
                onDesk.insert(line["product_id"].get<std::string>());
            }
            bool kitchen = false;
            for (int n = 0; n < 2; ++n) {
                const TProduct& p = log.Products[dice() % log.Products.size()];
                // A product already on the desk, or drawn twice in this round, is skipped. Old
                // lines thus go back unchanged and KitchenPieces counts only new pieces; a round
                // may add two lines, one or none.
                if (!onDesk.insert(p.Id).second) continue;
                const int count = 1 + static_cast<int>(dice() % 2);
                items.push_back({{"id", "0"},
                                 {"product_id", p.Id},
                                 {"name", p.Name},
                                 {"price", p.Price},
                                 {"vat", "21"},
                                 {"vat_type", p.VatType},
                                 {"count", std::to_string(count)},
                                 {"closed_count", "0"}});
                if (p.Kitchen) {
                    // The key, desk name/product id, is built again from the cloud's tickets
                    // below, so both must keep the same form.
                    log.KitchenPieces[log.DeskName[desk] + "/" + p.Id] += count;
                    kitchen = true;
                }
            }
            TJson answer = terminal.Request("CloseDesk", {{"id", desk},
                                                          {"user_id", "2"},
                                                          {"print", true},
                                                          {"items", items},
                                                          {"discounts", TJson::array()}});
            EXPECT_EQ(answer.value("status", TJson(false)), TJson(true)) << answer.dump();
            // One ticket is expected per round with a kitchen product, even when both new products
            // are for the kitchen. It counts for the terminal that sent the round, not the one
            // that created the desk.
            if (kitchen) ++log.TicketsByDevice[terminal.Credentials()["device_id"].get<std::string>()];
            if (round % 4 == 3) {
                // A desk with items is paid, registered with EET.
                for (const std::string& candidate : log.Desks) {
                    // Takes the first unpaid desk with items in order of creation. If there is
                    // none, this round pays nothing, and the expected counts stay right because
                    // they come from the log.
                    if (log.PaidDesks.count(candidate)) continue;
                    TJson lines = terminal.Request("ListProductsInDesk", {{"desk_id", candidate}})["items"];
                    if (lines.empty()) continue;
                    TJson paid = terminal.Request("CreateOrderByDesk", {{"desk_id", candidate},
                                                                        {"payment_method", "CASH"},
                                                                        {"order_type", "NORMAL"},
                                                                        {"created_by", "2"}});
                    EXPECT_EQ(paid.value("status", TJson(false)), TJson(true)) << paid.dump();
                    // A fik is the confirmation code of a registered sale, so an empty one means
                    // the order was paid without a confirmation from EET.
                    EXPECT_NE(paid["order"].value("fik", ""), "") << paid.dump();
                    log.PaidOrders.insert(paid["order"].value("uuid", ""));
                    log.PaidDesks.insert(candidate);
                    break;
                }
            }
            for (auto& t : own) t->Drain();
        }
    };
    std::vector<std::thread> restaurants;
    // The seeds are drawn here, in the main thread and in fixed order. The threads use locals of
    // the test by reference, so they must be joined before those go away.
    for (size_t r = 0; r < Plans.size(); ++r) restaurants.emplace_back(work, r, static_cast<unsigned>(random()));
    // Meanwhile: upload ticks, and one synchronisation run with its catalogue downloads.
    std::atomic<bool> done{false};
    // Synchronises at most once, at the first pass where a run is possible, so that catalogue
    // downloads overlap with the sales. Ticks go on every 400 ms or so until done is set.
    std::thread timers([&] {
        bool synchronized = false;
        while (!done) {
            host->Tick();
            if (!synchronized && CanRunSync()) {
                host->Synchronize();
                synchronized = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    // The timers are stopped only after the last restaurant has finished, so uploads overlap with
    // all of the sales. After both joins the logs can be read freely.
    for (auto& t : restaurants) t.join();
    done = true;
    timers.join();

    // What waits goes up with further ticks.
    size_t paidCount = 0, ticketCount = 0;
    for (const TRestaurantLog& log : logs) {
        paidCount += log.PaidOrders.size();
        for (const auto& [device, count] : log.TicketsByDevice) ticketCount += static_cast<size_t>(count);
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends as soon as both counts are reached, or after 60 seconds. Running out of time isn't
    // reported here; the comparisons of the sizes below fail then.
    while ((cloud.Received("orders").size() < paidCount || cloud.Received("tickets").size() < ticketCount) &&
           std::chrono::steady_clock::now() < deadline) {
        host->Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Two pauses of 700 ms leave time for late broadcasts, which must be in Received before the
    // terminals are compared.
    for (int quiet = 0; quiet < 2; ++quiet) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        for (auto& own : terminals)
            for (auto& t : own) t->Drain();
    }
    WaitForPrintJobs();
    host.reset();
    CloseAllConnections();
    application.reset();

    // The cloud: each order once, from its own restaurant.
    std::map<std::string, std::string> restaurantOfOrder;
    for (size_t r = 0; r < Plans.size(); ++r)
        for (const std::string& uuid : logs[r].PaidOrders) restaurantOfOrder[uuid] = Plans[r].Hash;
    const TJson orders = cloud.Received("orders");
    EXPECT_EQ(orders.size(), paidCount);
    for (const TJson& record : orders) {
        const std::string uuid = record.value("uuid", "");
        // An order no terminal paid has no entry, so the lookup gives an empty text, which differs
        // from any restaurant's hash.
        EXPECT_EQ(record.value("restaurant_hash", ""), restaurantOfOrder[uuid]) << record.dump();
        EXPECT_EQ(record.value("uploads", 0), 1) << record.dump();
    }

    // Every kitchen ticket once, for the terminal that sent its round, with that round's pieces.
    const TJson tickets = cloud.Received("tickets");
    EXPECT_EQ(tickets.size(), ticketCount);
    // Shaped like the maps in the logs, one pair per restaurant, so whole maps are compared: a
    // missing, extra or misplaced ticket shows as a difference.
    std::vector<std::map<std::string, int>> sentPieces(Plans.size()), sentByDevice(Plans.size());
    for (const TJson& record : tickets) {
        const std::string deskName = record["data"]["invoice"]["name"];
        // The restaurant is found from the desk name rather than from the record's hash, which
        // makes the hash check below an independent one. r reaching Plans.size() means that no
        // prefix fits.
        size_t r = 0;
        while (r < Plans.size() && deskName.rfind(Plans[r].Prefix + " ", 0) != 0) ++r;
        ASSERT_LT(r, Plans.size()) << record.dump();
        EXPECT_EQ(record.value("restaurant_hash", ""), Plans[r].Hash) << record.dump();
        ++sentByDevice[r][record.value("device_id", "")];
        for (const TJson& item : record["data"]["items"])
            sentPieces[r][deskName + "/" + item["orig_id"].get<std::string>()] +=
                static_cast<int>(std::stod(item["count"].get<std::string>()));
    }
    for (size_t r = 0; r < Plans.size(); ++r) {
        EXPECT_EQ(sentPieces[r], logs[r].KitchenPieces) << Plans[r].Hash;
        EXPECT_EQ(sentByDevice[r], logs[r].TicketsByDevice) << Plans[r].Hash;
    }
    if (cups) {
        // Waiting covers jobs that are still on their way; the exact size afterwards also catches
        // a ticket printed twice.
        EXPECT_TRUE(cups->WaitForJobs(ticketCount, std::chrono::seconds(120)));
        EXPECT_EQ(cups->ReceivedJobs().size(), ticketCount);
    }

    // EET: every sale signed with its own restaurant's certificate.
    const auto sales = eet.Received();
    EXPECT_EQ(sales.size(), paidCount);
    for (const TEETReceived& sale : sales) {
        EXPECT_TRUE(sale.SignatureValid);
        // A valid signature doesn't tell whose it is. The sale's id_provoz selects the expected
        // certificate, and the token in the message must decode to the same DER bytes.
        const std::string provoz = XmlAttr(sale.Body, "Data", "id_provoz");
        ASSERT_TRUE(certificateOf.count(provoz)) << provoz;
        EXPECT_EQ(Base64Decode(XmlText(sale.Body, "BinarySecurityToken")), certificateOf[provoz]) << provoz;
    }

    // No WebSocket terminal saw another restaurant's desk; the broadcast port saw them all.
    for (size_t r = 0; r < Plans.size(); ++r) {
        for (auto& terminal : terminals[r]) {
            // The search text is a quote, the prefix and a space, as in "Alfa , so only a JSON
            // text that starts with the prefix counts. One message can add to both counters.
            int own = 0, foreign = 0;
            for (const std::string& text : terminal->Received)
                for (size_t other = 0; other < Plans.size(); ++other)
                    if (text.find("\"" + Plans[other].Prefix + " ") != std::string::npos)
                        ++(other == r ? own : foreign);
            // Without this, a terminal that received nothing at all would pass the check for
            // foreign desks.
            EXPECT_GT(own, 0) << "terminal " << terminal->Index();
            if (terminal->IsWebSocket()) {
                EXPECT_EQ(foreign, 0) << "terminal " << terminal->Index();
            } else {
                EXPECT_GT(foreign, 0) << "terminal " << terminal->Index();
            }
        }
    }

    // Each file holds only its own restaurant's data.
    for (size_t r = 0; r < Plans.size(); ++r) {
        SQLite::Database db(dir.File("data/" + Plans[r].Hash + ".db"), SQLite::OPEN_READONLY);
        const std::string prefix = Plans[r].Prefix + " %";
        // Each statement must hold exactly one placeholder, which gets a pattern such as "Alfa %".
        // Without a result row it returns -1, which equals none of the expected counts.
        auto count = [&](const std::string& aSql) {
            SQLite::Statement q(db, aSql);
            q.bind(1, prefix);
            return q.executeStep() ? q.getColumn(0).getInt() : -1;
        };
        // The checks come in pairs: no name outside the prefix, and the logged number inside it,
        // so an empty table can't pass. Desks with startup set are left out of both counts.
        EXPECT_EQ(count("SELECT COUNT(*) FROM desks WHERE startup = 0 AND name NOT LIKE ?"), 0) << Plans[r].Hash;
        EXPECT_EQ(count("SELECT COUNT(*) FROM desks WHERE startup = 0 AND name LIKE ?"),
                  static_cast<int>(logs[r].Desks.size()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders_items WHERE name NOT LIKE ?"), 0) << Plans[r].Hash;
        EXPECT_GT(count("SELECT COUNT(*) FROM orders_items WHERE name LIKE ?"), 0) << Plans[r].Hash;
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE desk_name NOT LIKE ?"), 0) << Plans[r].Hash;
        EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE desk_name LIKE ?"),
                  static_cast<int>(logs[r].PaidOrders.size()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE name NOT LIKE ?"), 0) << Plans[r].Hash;
        EXPECT_EQ(count("SELECT COUNT(*) FROM products WHERE name LIKE ?"), static_cast<int>(logs[r].Products.size()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE name NOT LIKE ?"), 0) << Plans[r].Hash;
        // The placeholder is there only because the helper binds one: the pattern is never empty,
        // so "? = ''" is always false here and "? <> ''" in the next query always true. The first
        // counts clients of other restaurants, the second all clients.
        EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE hash <> '" + Plans[r].Hash + "' OR ? = ''"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE ? <> ''"), TerminalsEach);
    }

    ::unsetenv("QUELMAR_INI");
    ::unsetenv("QUELMAR_REGISTRY");
    fs::current_path(formerFolder);
}
