#include "RestaurantDay.h"

#include "KitchenPrinting.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pkcs12.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Looked up with at() when the catalogue is read, so a product with a VAT type that is not listed
// here stops the test with an exception.
const std::map<std::string, std::string> VatRates = {
    {"FULL", "21"}, {"REDUCED", "15"}, {"REDUCED2", "10"}, {"REDUCED3", "12"}, {"NONE", "0"}};

// The playground certificate of the EET test material under the day's own password.
std::string PlaygroundCertificate(const std::string& aPassword) {
    const std::string p12 = ReadBinary(EETTestData("EET_CA1_Playground-CZ1212121218.p12"));
    // The BIO reads straight from p12 without copying it, so p12 must live until the parsing is
    // done.
    BIO* bio = BIO_new_mem_buf(p12.data(), static_cast<int>(p12.size()));
    PKCS12* parsed = d2i_PKCS12_bio(bio, nullptr);
    BIO_free(bio);
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    if (parsed == nullptr || PKCS12_parse(parsed, "eet", &key, &cert, &chain) != 1)
        throw std::runtime_error("cannot read the playground certificate");
    PKCS12_free(parsed);
    // The identity takes over key and cert and frees them; the chain stays with this function and
    // is freed by hand below.
    TTestIdentity identity{std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free), std::shared_ptr<X509>(cert, X509_free)};
    std::vector<X509*> authorities;
    // These are borrowed pointers into the chain, so the chain may be freed only after Pkcs12 has
    // used them. A certificate file without a chain gives an empty list.
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) authorities.push_back(sk_X509_value(chain, i));
    std::string out = identity.Pkcs12(aPassword, authorities);
    sk_X509_pop_free(chain, X509_free);
    return out;
}

std::string NowText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format needs 19 characters and the closing null for a four-digit year.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Counts travel as text. stoi reads the leading digits, so "3" gives 3 and "2.00" gives 2; it
// throws when the text does not begin with a number, and get throws when the member is not text.
int Whole(const TJson& aText) { return std::stoi(aText.get<std::string>()); }

// A line of the desk content as a terminal sends it back.
TJson ItemOf(const TJson& aLine) {
    // Only the members a terminal sends are copied. at() throws on a missing one, so an incomplete
    // line from the server shows up here and not as a strange answer to a later request.
    TJson item = TJson::object();
    for (const char* name : {"id", "product_id", "name", "price", "vat", "vat_type", "count", "closed_count"})
        item[name] = aLine.at(name);
    return item;
}

TJson DiscountOf(const TJson& aDiscount) {
    TJson discount = TJson::object();
    for (const char* name :
         {"id", "product_id", "product_count", "discount_type", "discount", "real_discount", "created_by"})
        discount[name] = aDiscount.at(name);
    return discount;
}

// A missing status counts as false, and only the JSON value true passes, not the text "true".
// EXPECT_EQ records the failure and lets the day go on, so callers still run the lines after it.
void ExpectStatus(const TJson& aAnswer, const std::string& aWhat) {
    EXPECT_EQ(aAnswer.value("status", TJson(false)), TJson(true)) << aWhat << ": " << aAnswer.dump();
}

} // namespace

TRestaurantDay::TRestaurantDay(unsigned aSeed) : Random(aSeed) {}

// The connections close before the server goes. Server is empty after StopServer, so only a server
// still held here is killed, and Cups is null where no test CUPS runs.
TRestaurantDay::~TRestaurantDay() {
    Terminals.clear();
    if (Server) Server->Kill();
    if (Cups) TCupsTestServer::Stop();
}

void TRestaurantDay::Prepare() {
    Eet = std::make_unique<TEETStandIn>();

    // The restaurant: the demo's catalogue, the day's account, waiters and EET.
    std::string demo;
    if (RunCloudSimToEnd({"--print-seed"}, &demo) != 0) throw std::runtime_error("no demo seed");
    TJson seed = TJson::parse(demo);
    // A reference into seed: the edits below change the document in place, and seed.dump writes
    // them out afterwards.
    TJson& entry = seed["restaurants"][0];
    entry["accounts"] = TJson::array({{{"login", Login}, {"app_key", Secrets.AppKey}, {"devices", TJson::array()}}});
    TJson& restaurant = entry["restaurant"];
    restaurant["restaurant_hash"] = Hash;
    restaurant["name"] = "Bistro U Konce";
    restaurant["invoices"]["dic"] = "CZ1212121218";
    restaurant["eet"] = {{"enabled", true}, {"hash", "e2e-eet"}, {"id_provoz", "11"}, {"id_pokl", "1"}};
    entry["users"] = TJson::array();
    // Indexed by id - 1, so the ids in Secrets.Pins must stay within 1 to 4. Waiter 1 is the only
    // manager.
    const char* names[] = {"Jana Nováková", "Petr Dvořák", "Eva Černá", "Tomáš Král"};
    for (const auto& [id, pin] : Secrets.Pins)
        entry["users"].push_back({{"bar_user_id", std::to_string(id)},
                                  {"name", names[id - 1]},
                                  {"pin", pin},
                                  {"is_manager", id == 1 ? "1" : "0"},
                                  {"chip", ""}});
    entry["stock"] = TJson::object();
    // Stock is keyed by product id and rebuilt from the catalogue, so each product starts with the
    // same 1000 pieces and nothing is left of the demo's own stock.
    for (const TJson& product : entry["products"]) entry["stock"][product["product_id"].get<std::string>()] = 1000;
    WriteFileText(Root.File("seed.json"), seed.dump(2));
    WriteBinary(Root.File("certificate.p12"), PlaygroundCertificate(Secrets.CertificatePassword));
    Cloud = std::make_unique<TCloudSimProcess>(std::vector<std::string>{
        "--seed", Root.File("seed.json"), "--eet-p12", Root.File("certificate.p12"), "--eet-password",
        Secrets.CertificatePassword});

    std::set<uint16_t> taken;
    // A port that nobody has bound yet may be offered twice. The set refuses a port it already
    // holds and the draw is repeated: with 5001 taken, a second 5001 is thrown away, so the three
    // ports differ.
    for (uint16_t* port : {&Ports.Tcp, &Ports.WebSocket, &Ports.Broadcast}) {
        do *port = FreeLoopbackPort();
        while (!taken.insert(*port).second);
    }
    std::string ini = "[Seting]\n"
                            "ListenAddress=127.0.0.1\n"
                            "Port=" + std::to_string(Ports.Tcp) + "\n"
                            "WebSocketPort=" + std::to_string(Ports.WebSocket) + "\n"
                            "BroadcastPort=" + std::to_string(Ports.Broadcast) + "\n"
                            "api_host=API_DEV_URL\n"
                            "API_DEV_URL=" + Cloud->BaseUrl() + "\n"
                            "API_URL=" + Cloud->BaseUrl() + "\n"
                            "AppDir=" + ServerDir.File("data") + "\n"
                            "EET_PG_URL=" + Eet->URL() + "\n"
                            "EET_URL=https://127.0.0.1:9/eet/services/EETServiceSOAP/v3\n"
                            "EET_TLS_CA_FILE=" + fs::absolute(Eet->CAFile()).string() + "\n"
                            "KitchenProduction=1\n"
                            "OtherProductsPrintBons=0\n";
    // Kitchen tickets go to kitchen production and, where CUPS runs (always in CI), are printed as well.
    ini += KitchenPrintingSettings(ServerDir.Path(), Cups);
    // Written only now because KitchenPrintingSettings adds the last lines; they fall into the
    // same section, as no other one is opened. That call also sets Cups, which the destructor
    // uses.
    WriteFileText(ServerDir.File("Quelmar.ini"), ini);
    fs::create_directories(ServerDir.File("certs"));
    WriteBinary(ServerDir.File("certs/trusted_CA_pg.der"), Eet->CA().CertDer());
    WriteBinary(ServerDir.File("certs/trusted_CA_prod.der"), ReadBinary(EETTestData("trusted_CA_prod.der")));
    WriteBinary(ServerDir.File("certs/trusted_CA_prod_ROOT.der"), ReadBinary(EETTestData("trusted_CA_prod_ROOT.der")));
}

void TRestaurantDay::StartServer() {
    // Each start uses the same ServerDir, so a server started again after StopServer finds the ini
    // and the data folder of the run before.
    Server = std::make_unique<TServerProcess>(ServerDir);
    if (!Server->Started()) throw std::runtime_error("the server did not start");
}

// Needs a started server. Clearing Terminals destroys the terminal objects, so references to them
// must not be used afterwards. The status of the ended process is returned for the caller to
// judge.
int TRestaurantDay::StopServer() {
    Terminals.clear();
    int status = Server->Terminate(60);
    Server.reset();
    return status;
}

TJson TRestaurantDay::Credentials(int aIndex) const {
    char device[24];
    // Index 0 gives E2E-T01 and index 9 gives E2E-T10, so a terminal keeps its device id whenever
    // it is opened again.
    std::snprintf(device, sizeof device, "E2E-T%02d", aIndex + 1);
    return {{"api_login", Login},         {"api_app_key", Secrets.AppKey}, {"device_id", device},
            {"application_type", "BAR"}, {"app_ver", "1.0"},              {"hash", Hash}};
}

void TRestaurantDay::OpenTerminals() {
    for (int i = 0; i < TerminalCount; ++i) {
        // Odd terminals speak WebSocket, even ones TCP with a broadcast connection beside.
        Terminals.push_back(std::make_unique<TDayTerminal>(i, i % 2 == 1, Ports, Credentials(i)));
        ExpectStatus(Terminals.back()->Request("RegisterClient"), "RegisterClient");
    }
    // The catalogue comes with the first synchronisation run.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    TJson products;
    for (;;) {
        products = Terminals[0]->Request("ProductsList")["products"];
        // Passing the deadline only ends the polling; the check after the loop decides and throws
        // with the last answer. At least one request is made in any case.
        if (products.size() >= 10 || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (products.size() < 10) throw std::runtime_error("the catalogue did not arrive: " + products.dump());
    for (const TJson& p : products) {
        TDayProduct product;
        product.Id = TextMember(p, "pi");
        product.Name = TextMember(p, "n");
        product.Price = TextMember(p, "pn");
        product.VatType = TextMember(p, "vn");
        product.Vat = VatRates.at(product.VatType);
        product.Kitchen = p["tc_ap"] == TJson(true);
        Products.push_back(product);
    }
    for (auto& terminal : Terminals) {
        // Terminal 0 belongs to waiter 1, the manager. The others share waiters 2 to 4: terminal 1
        // gets 2 + 1 % 3 = 3, terminal 2 gets 4, terminal 3 gets 2 and terminal 4 gets 3 again.
        const int waiter = terminal->Index() == 0 ? 1 : 2 + terminal->Index() % 3;
        WaiterOf[terminal->Index()] = waiter;
        TJson users = terminal->Request("UsersList");
        EXPECT_EQ(users["users"].size(), Secrets.Pins.size()) << users.dump();
        TJson login = terminal->Request(
            "LoginUser", {{"bar_user_id", std::to_string(waiter)}, {"password", Secrets.Pins.at(waiter)}});
        ExpectStatus(login, "LoginUser");
        // Terminal 0 has already asked for the catalogue in the polling above.
        if (terminal->Index() != 0) terminal->Request("ProductsList");
    }
}

// The reference points into Products and holds only until that list changes. An unknown id throws,
// so a product outside the catalogue cannot slip into the books.
const TDayProduct& TRestaurantDay::ProductOf(const std::string& aId) const {
    for (const TDayProduct& p : Products)
        if (p.Id == aId) return p;
    throw std::runtime_error("no product " + aId);
}

TDayDesk& TRestaurantDay::CreateDesk(TDayTerminal& aTerminal, const std::string& aName) {
    TJson answer = aTerminal.Request("CreateDesk", {{"name", aName}});
    ExpectStatus(answer, "CreateDesk " + aName);
    auto desk = std::make_unique<TDayDesk>();
    // An answer without a desk becomes an empty object here, and TextMember then throws, so no
    // desk without an id enters the books.
    desk->Id = TextMember(answer.value("desk", TJson::object()), "id");
    desk->Name = aName;
    desk->Owner = aTerminal.Index();
    LastChanger[desk->Id] = aTerminal.Index();
    Desks.push_back(std::move(desk));
    // Desks holds pointers, so this reference stays valid when more desks are added.
    return *Desks.back();
}

// Orders as a terminal does: reads the whole desk, changes its copy and sends everything back with
// CloseDesk, which leaves the desk open in the books. Lines already there keep the server's id,
// new ones go with id "0". added collects only the new pieces, from which Ordered and the expected
// kitchen ticket are made.
void TRestaurantDay::Round(TDayTerminal& aTerminal, TDayDesk& aDesk, bool aDeskDiscount) {
    TJson content = aTerminal.Request("ListProductsInDesk", {{"desk_id", aDesk.Id}});
    TJson items = TJson::array();
    std::map<std::string, int> added;
    std::set<std::string> onDesk;
    for (const TJson& line : content["items"]) {
        items.push_back(ItemOf(line));
        onDesk.insert(line["product_id"].get<std::string>());
    }
    // One more piece of something already there, now and then.
    if (!items.empty() && Random() % 3 == 0) {
        // The reference points into items and must not outlive this block, since the push_back
        // calls below may move the elements.
        TJson& item = items[Random() % items.size()];
        item["count"] = std::to_string(Whole(item["count"]) + 1);
        ++added[item["product_id"].get<std::string>()];
    }
    // New items of products not on the desk yet (so every product stays one line).
    const int newItems = 1 + static_cast<int>(Random() % 3);
    for (int n = 0; n < newItems; ++n) {
        const TDayProduct& p = Products[Random() % Products.size()];
        // A product already on the desk is skipped, not drawn again, so a round can add fewer
        // lines than newItems, even none.
        if (onDesk.count(p.Id)) continue;
        onDesk.insert(p.Id);
        const int count = 1 + static_cast<int>(Random() % 2);
        items.push_back({{"id", "0"},
                         {"product_id", p.Id},
                         {"name", p.Name},
                         {"price", p.Price},
                         {"vat", p.Vat},
                         {"vat_type", p.VatType},
                         {"count", std::to_string(count)},
                         {"closed_count", "0"}});
        added[p.Id] += count;
    }
    TJson discounts = TJson::array();
    for (const TJson& d : content["discounts"]) discounts.push_back(DiscountOf(d));
    // A desk gets at most one discount this way; one it already has is only sent back.
    if (aDeskDiscount && discounts.empty())
        discounts.push_back({{"id", "0"},
                             {"product_id", "0"},
                             {"product_count", "0"},
                             {"discount_type", "$"},
                             {"discount", "10"},
                             {"real_discount", "10"},
                             {"created_by", std::to_string(WaiterOf[aTerminal.Index()])}});
    TJson answer = aTerminal.Request("CloseDesk", {{"id", aDesk.Id},
                                                   {"user_id", std::to_string(WaiterOf[aTerminal.Index()])},
                                                   {"note", ""},
                                                   {"print", true},
                                                   {"items", items},
                                                   {"discounts", discounts}});
    ExpectStatus(answer, "CloseDesk " + aDesk.Name);
    LastChanger[aDesk.Id] = aTerminal.Index();
    TDayTicket ticket{aDesk.Name, {}};
    // Two pieces of a new kitchen product and one more of a product not for the kitchen raise
    // Ordered by 2 and 1, but the ticket lists only the 2. A round without kitchen pieces leaves
    // no ticket.
    for (const auto& [id, pieces] : added) {
        Ordered[id] += pieces;
        if (ProductOf(id).Kitchen) ticket.Pieces[id] += pieces;
    }
    if (!ticket.Pieces.empty()) Tickets.push_back(ticket);
}

// Sends the desk back just as the server gave it, so neither Ordered nor Tickets changes. The
// terminal still counts as the last changer, and a desk with no items and no discounts left is
// marked as closed.
void TRestaurantDay::Resend(TDayTerminal& aTerminal, TDayDesk& aDesk) {
    TJson content = aTerminal.Request("ListProductsInDesk", {{"desk_id", aDesk.Id}});
    TJson items = TJson::array();
    for (const TJson& line : content["items"]) items.push_back(ItemOf(line));
    TJson discounts = TJson::array();
    for (const TJson& d : content["discounts"]) discounts.push_back(DiscountOf(d));
    TJson answer = aTerminal.Request("CloseDesk", {{"id", aDesk.Id},
                                                   {"user_id", std::to_string(WaiterOf[aTerminal.Index()])},
                                                   {"print", true},
                                                   {"items", items},
                                                   {"discounts", discounts}});
    ExpectStatus(answer, "CloseDesk (sent back) " + aDesk.Name);
    LastChanger[aDesk.Id] = aTerminal.Index();
    if (items.empty() && discounts.empty()) aDesk.Open = false;
}

// Moves a whole line or a part of one. A whole line goes only from a desk with at least two lines,
// and a part only from a line of at least two pieces, so the source desk keeps something. Returns
// false, without changing either desk, when no line fits.
bool TRestaurantDay::Transfer(TDayTerminal& aTerminal, TDayDesk& aFrom, TDayDesk& aTo, bool aWholeLine) {
    TJson lines = aTerminal.Request("ListProductsInDesk", {{"desk_id", aFrom.Id}})["items"];
    std::vector<TJson> candidates;
    for (const TJson& line : lines)
        if (aWholeLine ? lines.size() >= 2 : Whole(line["count"]) >= 2) candidates.push_back(line);
    if (candidates.empty()) return false;
    const TJson& line = candidates[Random() % candidates.size()];
    // For a part the result lies between 1 and count - 1: a line of 5 gives 1 to 4, and a line of
    // 2 gives 1. The candidate filter keeps the divisor from being zero.
    const int count = aWholeLine ? Whole(line["count"]) : 1 + static_cast<int>(Random() % (Whole(line["count"]) - 1));
    TJson answer = aTerminal.Request("TransferInDesks", {{"order_item_id", line["id"]},
                                                         {"target_desk_id", aTo.Id},
                                                         {"count", std::to_string(count)}});
    ExpectStatus(answer, "TransferInDesks");
    // Both desks are sent back after the move, which also sets their last changer; the order of
    // the two calls is the order in which the server sees the changes.
    Resend(aTerminal, aFrom);
    Resend(aTerminal, aTo);
    return true;
}

// Cancels one piece of a line that has been sent before, shown by closed_count of at least 1. Two
// lines of one piece each make pieces 2, so one may go and one stays; a single piece gives no
// candidate and the method returns false.
bool TRestaurantDay::Storno(TDayTerminal& aTerminal, TDayDesk& aDesk, bool aToStock) {
    TJson lines = aTerminal.Request("ListProductsInDesk", {{"desk_id", aDesk.Id}})["items"];
    std::vector<TJson> candidates;
    int pieces = 0;
    for (const TJson& line : lines) pieces += Whole(line["count"]);
    // A desk keeps something to pay.
    for (const TJson& line : lines)
        if (pieces >= 2 && Whole(line["closed_count"]) >= 1 && Whole(line["count"]) >= 1) candidates.push_back(line);
    if (candidates.empty()) return false;
    const TJson& line = candidates[Random() % candidates.size()];
    TJson answer = aTerminal.Request("StornoProductInDesk",
                                     {{"desk_id", aDesk.Id},
                                      {"order_item_id", line["id"]},
                                      {"count", "1"},
                                      {"price", line["price"]},
                                      {"user_id", std::to_string(WaiterOf[aTerminal.Index()])},
                                      {"to_warehouse", aToStock ? "1" : "0"}});
    ExpectStatus(answer, "StornoProductInDesk");
    EXPECT_EQ(answer.value("count", TJson("")), TJson("1")) << answer.dump();
    LastChanger[aDesk.Id] = aTerminal.Index();
    const std::string product = line["product_id"];
    // Ordered still counts the cancelled piece. Each storno is listed, but only those sent back to
    // stock raise ReturnedToStock.
    Stornos.push_back({product, aDesk.Name, aToStock});
    if (aToStock) ++ReturnedToStock[product];
    return true;
}

void TRestaurantDay::Pay(TDayTerminal& aTerminal, TDayDesk& aDesk, const std::string& aPayment,
                         const std::string& aType) {
    TJson answer = aTerminal.Request("CreateOrderByDesk",
                                     {{"desk_id", aDesk.Id},
                                      {"payment_method", aPayment},
                                      {"order_type", aType},
                                      {"created_by", std::to_string(WaiterOf[aTerminal.Index()])}});
    ExpectStatus(answer, "CreateOrderByDesk " + aDesk.Name);
    EXPECT_FALSE(answer.contains("eet_message")) << answer.dump();
    const TJson& order = answer["order"];
    TDayOrder paid;
    paid.Uuid = TextMember(order, "uuid");
    paid.Payment = aPayment;
    paid.Type = aType;
    paid.Total = TextMember(order, "total");
    paid.DeskName = aDesk.Name;
    // Payment and order type both have to allow EET: an order on ENTERPRISE_ACCOUNT or of type
    // TAKEAWAY is left out, whatever the other value is.
    paid.Eet = aPayment != "ENTERPRISE_ACCOUNT" && aType != "TAKEAWAY";
    // The expectation works both ways: an EET order must have a fik and be ONLINE, and another
    // order must have an empty fik and be OFFLINE.
    EXPECT_EQ(order["fik"] != "", paid.Eet) << order.dump();
    EXPECT_EQ(order["sync_type"], paid.Eet ? "ONLINE" : "OFFLINE") << order.dump();
    Orders.push_back(paid);
    // The desk stays in Desks, so its references remain valid; Open is what tells that it has been
    // paid.
    aDesk.Open = false;
    LastChanger[aDesk.Id] = aTerminal.Index();
}

void TRestaurantDay::Timeline(TDayTerminal& aTerminal, int aRows) {
    TJson rows = TJson::array();
    for (int i = 0; i < aRows; ++i) {
        // FTimelineRows runs on across terminals and calls, so no two action texts are alike. If
        // it stands at 5, two rows from the terminal with index 2 are numbered 6 and 7 and name
        // terminal 3. All rows go in one request.
        const std::string action = "Terminál " + std::to_string(aTerminal.Index() + 1) + " - akce " +
                                   std::to_string(++FTimelineRows);
        rows.push_back({{"action", action},
                        {"user_id", std::to_string(WaiterOf[aTerminal.Index()])},
                        {"created", NowText()}});
        TimelineActions.push_back(action);
    }
    ExpectStatus(aTerminal.Request("Timeline", {{"data", rows}}), "Timeline");
}

TJson TRestaurantDay::StockTakingList(TDayTerminal& aTerminal) {
    TJson answer = aTerminal.Request("StockTakingList");
    // A new token is optional in the answer; when there is one, it joins Secrets.Tokens. The
    // status is not checked here, that is left to the caller.
    if (answer.contains("new_token") && answer["new_token"].contains("token"))
        Secrets.Tokens.insert(answer["new_token"]["token"].get<std::string>());
    return answer;
}

TJson TRestaurantDay::SimGet(const std::string& aPath) {
    httplib::Client client(Cloud->Host(), Cloud->Port());
    client.set_read_timeout(15, 0);
    auto result = client.Get(aPath.c_str());
    // result is empty when no response came, so it has to be tested before status is read.
    if (!result || result->status != 200) throw std::runtime_error("stand-in: GET " + aPath + " failed");
    return TJson::parse(result->body);
}

void TRestaurantDay::SimPost(const std::string& aPath, const std::string& aBody) {
    httplib::Client client(Cloud->Host(), Cloud->Port());
    auto result = client.Post(aPath.c_str(), aBody, "application/json");
    if (!result || result->status != 200) throw std::runtime_error("stand-in: POST " + aPath + " failed");
}

void TRestaurantDay::SimDelete(const std::string& aPath) {
    httplib::Client client(Cloud->Host(), Cloud->Port());
    auto result = client.Delete(aPath.c_str());
    if (!result || result->status != 200) throw std::runtime_error("stand-in: DELETE " + aPath + " failed");
}

// Asks before it looks at the clock, so even a timeout of 0 gives one check. DrainAll serves as
// the pause and keeps the terminals reading meanwhile; as it takes at least 1.2 seconds, the wait
// can last longer than aTimeoutSeconds.
bool TRestaurantDay::WaitReceived(const std::string& aKind, size_t aCount, int aTimeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aTimeoutSeconds);
    for (;;) {
        if (SimGet("/sim/received/" + aKind).size() >= aCount) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        DrainAll();
    }
}

void TRestaurantDay::DrainAll() {
    // The server sends its queued broadcasts every 500 ms.
    for (int quiet = 0; quiet < 2;) {
        // Longer than the sending interval, so a queued broadcast has time to go out before each
        // count.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        int before = 0, after = 0;
        for (auto& t : Terminals) before += t->Broadcasts;
        for (auto& t : Terminals) t->Drain();
        for (auto& t : Terminals) after += t->Broadcasts;
        // Two quiet rounds in a row are needed, and any broadcast starts the count again. With
        // broadcasts in the first round only, the loop ends after the third, about 1.8 seconds.
        quiet = after == before ? quiet + 1 : 0;
    }
}
