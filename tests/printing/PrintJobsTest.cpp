// The desk job and the ticket-upload job: real tickets on the private CUPS queue "zebra", kitchen
// production through an in-test cloud stand-in, products from a real database.
#include "PrintingTestSupport.h"
#include "support/CupsTestServer.h"

#include "base/OnlineState.h"
#include "base/ServerLog.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "printing/BonTicket.h"
#include "printing/PrintJobs.h"
#include "store/ConnectionPool.h"
#include "store/DBClasses.h"
#include "store/OrdersClasses.h"
#include "store/ProductsClasses.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "store/UsersClasses.h"
#include "support/CloudStandIn.h"
#include "support/TempFolder.h"

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

const char* const Accepted = R"({"status":true,"new_token":{"token":"tok-new","timeout":"2099-01-01 00:00:00"}})";

// One element of a request's "items".
TJson ItemJson(int aProduct, const std::string& aName, const std::string& aCount, const std::string& aClosed = "0",
               int aCourse = 1, int aSubGroup = 0, const std::string& aNote = "") {
    // Numbers travel as text in a request, so the ids and counts are written as strings here too.
    // A course and sub-group of 1 and 0 make a plain line.
    TJson item = {{"id", "0"},
                  {"product_id", std::to_string(aProduct)},
                  {"name", aName},
                  {"count", aCount},
                  {"closed_count", aClosed},
                  {"id_group", std::to_string(aCourse)},
                  {"id_sub_group", std::to_string(aSubGroup)},
                  {"price", "100"}};
    // The member is left out for an empty note, so that the usual case is an item without one.
    if (!aNote.empty()) item["note"] = aNote;
    return item;
}

// A "CloseDesk" request text; no "print" member when aPrint is empty.
std::string CloseDesk(const TJson& aItems, const std::optional<TJson>& aPrint = TJson(true)) {
    TJson request = {{"method", "CloseDesk"},  {"api_login", "bar"},       {"api_app_key", "key-pj"},
                     {"device_id", "dev-pj"},  {"application_type", "BAR"}, {"app_ver", "2.0"},
                     {"id", "5"}};
    // The optional separates a request without the member from one that has it with false, an odd
    // text or another value; by default the request asks for printing.
    if (aPrint) request["print"] = *aPrint;
    request["items"] = aItems;
    request["discounts"] = TJson::array();
    return request.dump();
}

// Soup and a burger with fries for the kitchen, beer for the bar.
TJson MixedDesk() {
    // Burger and fries share course 2 and sub-group 7, so one of them becomes the add-on of the
    // other. The two products numbered 101 and 201 lead to different tickets.
    return TJson::array({ItemJson(101, "Česnečka", "1"), ItemJson(103, "Burger", "1", "0", 2, 7),
                         ItemJson(104, "Hranolky", "1", "0", 2, 7), ItemJson(201, "Plzeň 12°", "2")});
}

size_t CountOf(const std::vector<std::string>& aLines, const std::string& aLine) {
    return static_cast<size_t>(std::count(aLines.begin(), aLines.end(), aLine));
}

bool HasPrefix(const std::vector<std::string>& aLines, const std::string& aPrefix) {
    return std::any_of(aLines.begin(), aLines.end(), [&](const std::string& l) { return l.starts_with(aPrefix); });
}

class PrintJobs : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove("Quelmar.ini");
        // Uploads that could not be sent wait in files, and leftovers of an earlier test would be
        // counted as tickets of this one.
        std::filesystem::remove_all("ToBeSend");
        ::setenv("QUELMAR_REGISTRY", Data.File("registry.ini").c_str(), 1);
        SetLocalSeting("AppDir", Data.File("data"));
        SetLocalSeting("api_host", "API_DEV_URL");
        SetLocalSeting("API_DEV_URL", Cloud.BaseUrl());
        GetTokens().Clear();
        // The token belongs to the device id that the requests of this file carry, "dev-pj"; the
        // two must stay the same.
        GetTokens().AddToken("dev-pj", "tok-held", Now() + 1);
        SetOnline(true);
        static std::atomic<int> counter{0};
        // Process id and counter make the name unique, as in "pj4711_3", so that neither an
        // earlier test nor a second run at the same time shares the stored products.
        Scope.emplace("pj" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        // Products are saved after the scope is set up, because they are stored in it. The 100s go
        // to the kitchen and the 200s to the bar.
        SaveProduct(101, "Česnečka", true);
        SaveProduct(102, "Svíčková", true);
        SaveProduct(103, "Burger", true);
        SaveProduct(104, "Hranolky", true);
        SaveProduct(201, "Plzeň 12°", false);
        SaveProduct(202, "Kofola", false);
        RemoveLayouts();
        InstallDefaultLayouts();
        Cloud.Answer(200, Accepted);
        // The window log is shown and emptied here, since InWindow searches its pending lines.
        GetFormServerLog().SetVisible(true);
        GetFormServerLog().ClearPending();
        LogStart = HostLogText().size();
    }
    void TearDown() override {
        // The order matters: the jobs run on threads of their own and may still use the database,
        // so they are awaited first, then the connections are closed, and only then is the scope
        // dropped.
        WaitForPrintJobs();
        GetFormServerLog().SetVisible(false);
        GetFormServerLog().ClearPending();
        CloseAllConnections();
        Scope.reset();
        ::unsetenv("QUELMAR_REGISTRY");
    }

    static void SaveProduct(int aID, const std::string& aName, bool aKitchen) {
        TDataProduct product;
        product.ID = aID;
        product.Name = aName;
        product.PriceNormal = 100;
        product.VatNormal = "FULL";
        product.VatTakeAway = "FULL";
        // This flag alone decides here whether a product belongs on the kitchen ticket or on the
        // other one.
        product.OnTableClose = aKitchen;
        // A failing ASSERT leaves only this function and not SetUp, so the test goes on and the
        // report shows which product could not be saved.
        ASSERT_TRUE(product.Save());
    }

    // Starts the job and waits for its end, which lets the tests read queue, log and uploads right
    // away. The module passed in is the shared one; the job does not compose its lines on it.
    static void RunDeskJob(const std::string& aRequest, const std::string& aDesk = "Stůl 7") {
        TVlakno::Create(TTerminalRequest(TJson::parse(aRequest), "127.0.0.1", "kasa-1"), &GetDataModuleBonTicket(),
                        aDesk);
        WaitForPrintJobs();
    }

    // The kitchen tickets posted to the cloud, as JSON.
    std::vector<TJson> Uploads() const {
        std::vector<TJson> tickets;
        for (const TRecordedRequest& r : Cloud.Requests()) {
            // Other calls to the cloud are skipped. The end of the path is the login that the
            // requests give, "bar".
            if (!r.Path.ends_with("/orders/bar")) continue;
            EXPECT_EQ(r.Form.size(), 1u);
            // A ticket is a form with a single field ORDER that holds the JSON text. A request of
            // another shape is reported by the check above and then left out.
            if (r.Form.size() == 1 && r.Form[0].first == "ORDER") tickets.push_back(TJson::parse(r.Form[0].second));
        }
        return tickets;
    }

    // The kitchen tickets waiting in the queue folder, as JSON.
    static std::vector<TJson> QueuedTickets() {
        std::vector<TJson> tickets;
        // The folder may be missing when nothing was queued, and the iterator would throw on it.
        if (!std::filesystem::is_directory(KitchenQueueFolder())) return tickets;
        for (const auto& entry : std::filesystem::directory_iterator(KitchenQueueFolder())) {
            if (entry.is_directory()) continue;
            std::string text = ReadFileText(entry.path().string());
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            EXPECT_TRUE(text.starts_with("ORDER=")) << text;
            // A waiting file holds the form text as it will be posted; cutting the six characters
            // of "ORDER=" leaves the JSON. The order of the files in a folder is not defined, so
            // callers must look tickets up by name.
            if (text.starts_with("ORDER=")) tickets.push_back(TJson::parse(text.substr(6)));
        }
        return tickets;
    }

    std::vector<std::string> Messages() const { return HostLogMessages(LogStart); }

    static bool InWindow(const std::string& aText) {
        // The lines of the window carry something in front of the text, so only the end after ": "
        // is compared.
        for (const std::string& line : GetFormServerLog().PendingLines())
            if (line.ends_with(": " + aText)) return true;
        return false;
    }

    // Declared first and so destroyed last: the folder is still there while the other members are
    // taken down.
    TTempFolder Data{"quelmar-printjobs-"};
    TCloudStandIn Cloud;
    std::optional<TRestaurantScope> Scope;
    size_t LogStart = 0;
};

// Composes straight from the items of the store, without a job. What is printed is the count minus
// the part already closed: the burger with 1.5 and 0.5 gives 1, the soup with 2 and 2 gives 0 and
// falls out.
TEST_F(PrintJobs, StoreItemsAreComposedWithTheirStoredProducts) {
    auto item = [](int aProduct, const std::string& aName, long double aCount, long double aClosed, bool aHalf) {
        TDataOrderItem result;
        result.IDProduct = aProduct;
        result.Name = aName;
        result.Count = aCount;
        result.ClosedCount = aClosed;
        result.IsHalf = aHalf;
        result.IDGroup = 1;
        return result;
    };
    TListOrderItems items;
    items.SetDeskName("Terasa");
    items.Add(item(201, "Plzeň 12°", 2, 0, false));
    items.Add(item(999, "Smazaný produkt", 1, 0, false)); // not stored: on no ticket
    items.Add(item(101, "Česnečka", 2, 2, false));       // nothing new
    items.Add(item(-103, "Burger", 1.5, 0.5, true));      // a half portion names its product negated

    TDataModuleBonTicket module;
    ASSERT_TRUE(module.SetOrderItems(items));
    EXPECT_EQ(module.DeskName, "Terasa");
    // Header, burger and separator. The line carries the product id without its minus sign, while
    // the half portion shows as "1/2 " before the name.
    ASSERT_EQ(module.GetPrintItems().size(), 3u);
    const TDataPrintBonItem& burger = module.GetPrintItems()[1];
    EXPECT_EQ(burger.Name, "1/2 Burger");
    EXPECT_EQ(burger.Id, "103");
    EXPECT_EQ(burger.Count, 1);

    // The same list serves for the second ticket, so composing the first one must not have changed
    // it.
    ASSERT_TRUE(module.SetOrderItemsOther(items));
    ASSERT_EQ(module.GetPrintItems().size(), 1u);
    EXPECT_EQ(module.GetPrintItems()[0].Name, "Plzeň 12°");
    EXPECT_EQ(module.GetPrintItems()[0].Count, 2);

    // Nothing new for the kitchen.
    TListOrderItems done;
    done.Add(item(101, "Česnečka", 2, 2, false));
    EXPECT_FALSE(module.SetOrderItems(done));
    EXPECT_TRUE(module.GetPrintItems().empty());
}

TEST_F(PrintJobs, TicketsNameTheUserLoggedInAtTheServer) {
    TDataModuleBonTicket module;
    EXPECT_EQ(module.GetReportVariable("User"), "Zpracoval: ");
    GetUser().Name = "Jana Nováková";
    EXPECT_EQ(module.GetReportVariable("User"), "Zpracoval: Jana Nováková");
    // The user is one object for the whole process; the name is cleared so that tickets of later
    // tests do not show it.
    GetUser().Name.clear();
}

// The table holds all eight combinations of the three settings. The kitchen ticket is printed when
// kitchen production is off or printing is forced, the other ticket follows its own setting alone,
// and the order is sent exactly when kitchen production is on.
TEST_F(PrintJobs, SettingsDecideWhichTicketsArePrintedAndWhetherKitchenProductionGetsTheOrder) {
    REQUIRE_CUPS(cups);
    struct TCase {
        bool KitchenProduction;
        bool ForceBonPrint;
        bool OtherTickets;
        bool KitchenPrinted;
        bool OtherPrinted;
        bool Sent;
    };
    const std::vector<TCase> cases = {
        {false, false, false, true, false, false}, {false, true, false, true, false, false},
        {true, false, false, false, false, true},  {true, true, false, true, false, true},
        {false, false, true, true, true, false},   {false, true, true, true, true, false},
        {true, false, true, false, true, true},    {true, true, true, true, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("kitchen production ") + (c.KitchenProduction ? "on" : "off") + ", force print " +
                     (c.ForceBonPrint ? "on" : "off") + ", other tickets " + (c.OtherTickets ? "on" : "off"));
        SetLocalSeting("KitchenProduction", c.KitchenProduction);
        SetLocalSeting("ForceBonPrint", c.ForceBonPrint);
        SetLocalSeting("OtherProductsPrintBons", c.OtherTickets);
        Cloud.ClearRequests();
        GetFormServerLog().ClearPending();
        LogStart = HostLogText().size();
        const size_t queued = cups->QueueJobTitles().size();
        const size_t received = cups->ReceivedJobs().size();

        RunDeskJob(CloseDesk(MixedDesk()));

        const std::vector<std::string> log = Messages();
        // With all three settings on this is 2, and one upload comes on top; with kitchen
        // production alone it is 0 and only the upload remains.
        const size_t printed = (c.KitchenPrinted ? 1 : 0) + (c.OtherPrinted ? 1 : 0);
        EXPECT_EQ(CountOf(log, "Zahajuji tisk KUCHYNSKEHO bonu"), c.KitchenPrinted ? 1u : 0u);
        EXPECT_EQ(CountOf(log, "Zahajuji BAROVEHO tisk bonu"), c.OtherPrinted ? 1u : 0u);
        EXPECT_EQ(CountOf(log, "Vysledek tisku je: -1"), printed);
        EXPECT_EQ(cups->QueueJobTitles().size(), queued + printed);
        EXPECT_TRUE(cups->WaitForJobs(received + printed)) << "the tickets did not reach the printer";
        EXPECT_EQ(Uploads().size(), c.Sent ? 1u : 0u);

        // The window lines are checked for absence as well as presence: a line of a step that the
        // settings switch off must not show up.
        EXPECT_EQ(InWindow("Neni nastaven rezim rizeni vyroby, nebo je vynuceno tisknuti bonu"), c.KitchenPrinted);
        EXPECT_EQ(InWindow("Seznam k tisku vytvoren ok"), c.KitchenPrinted);
        EXPECT_EQ(InWindow("Tisk bonů ostatních produktů je vypnutý"), !c.OtherTickets);
        EXPECT_EQ(InWindow("Je nastavena možnost tisknout ostatni produkty na bon"), c.OtherTickets);
        EXPECT_EQ(InWindow("Seznam ostatnich položek na bon vytvořen OK"), c.OtherTickets);
        EXPECT_EQ(InWindow("Ostatni bon vysknut OK"), c.OtherTickets);
        EXPECT_EQ(CountOf(log, "Ostatni bon vytisknut OK"), c.OtherTickets ? 1u : 0u);
        EXPECT_EQ(InWindow("JE nastaven rezim rizeni vyroby"), c.KitchenProduction);
        EXPECT_EQ(InWindow("Bon odeslan ok"), c.Sent);
    }
}

// Kitchen production is on and printing is not forced, so nothing goes to a printer and the test
// needs no queue.
TEST_F(PrintJobs, KitchenProductionGetsTheKitchenLinesOfTheNewItemsOnly) {
    SetLocalSeting("KitchenProduction", true);
    // Items already sent in full are left out; partly sent ones go with what is new.
    const TJson items = TJson::array({ItemJson(101, "Česnečka", "2", "0", 1, 0, "bez sýra"),
                                      ItemJson(103, "Burger", "1", "0", 2, 7),
                                      ItemJson(104, "Hranolky", "1", "0", 2, 7),
                                      ItemJson(201, "Plzeň 12°", "2"),
                                      ItemJson(102, "Svíčková", "2", "2", 2),
                                      ItemJson(102, "Svíčková", "3", "1", 2)});
    RunDeskJob(CloseDesk(items));

    const std::vector<TJson> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The desk name given to the job becomes the name of the invoice.
    EXPECT_EQ(uploads[0]["invoice"]["name"], "Stůl 7");
    // The list holds the items in the reverse order of the request: the soup's course is found first
    // from its end; within course 2 the fries come first and the burger is their add-on.
    EXPECT_EQ(uploads[0]["items"], TJson::parse(R"json([
        {"item_type":"2","orig_id":"101","name":"Česnečka(bez sýra)","count":"2","is_addon":"0","id_group":"1"},
        {"item_type":"2","orig_id":"104","name":"Hranolky","count":"1","is_addon":"0","id_group":"2",
         "subitems":[{"item_type":"2","orig_id":"103","name":"Burger","count":"1","is_addon":"1","id_group":"2"}]},
        {"item_type":"2","orig_id":"102","name":"Svíčková","count":"2","is_addon":"0","id_group":"2"}])json"));
    EXPECT_TRUE(InWindow("Bon odeslan ok"));
    EXPECT_FALSE(std::filesystem::exists("ToBeSend")) << "nothing was queued";
}

// Covers how the print member is read. True, "1" and "TRUE" take the items; false, "0", "False"
// and a missing member leave them out, which ends in two empty tickets. A text that is no Boolean,
// such as "ano", is an error and stops the whole job.
TEST_F(PrintJobs, OnlyItemsOfARequestThatAsksForPrintingAreTaken) {
    REQUIRE_CUPS(cups);
    SetLocalSeting("KitchenProduction", true);
    SetLocalSeting("ForceBonPrint", true);
    SetLocalSeting("OtherProductsPrintBons", true);
    struct TCase {
        std::string Name;
        std::optional<TJson> Print;
        bool Taken;
    };
    const std::vector<TCase> cases = {
        {"absent", std::nullopt, false}, {"false", TJson(false), false}, {"\"0\"", TJson("0"), false},
        {"\"False\"", TJson("False"), false}, {"\"ano\"", TJson("ano"), false}, {"true", TJson(true), true},
        {"\"1\"", TJson("1"), true},   {"\"TRUE\"", TJson("TRUE"), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("print " + c.Name);
        Cloud.ClearRequests();
        LogStart = HostLogText().size();
        const size_t queued = cups->QueueJobTitles().size();

        RunDeskJob(CloseDesk(MixedDesk(), c.Print));

        const std::vector<std::string> log = Messages();
        // All three settings are on, so a request that is taken prints two tickets, kitchen and
        // other.
        EXPECT_EQ(cups->QueueJobTitles().size(), queued + (c.Taken ? 2 : 0));
        EXPECT_EQ(Uploads().size(), c.Taken ? 1u : 0u);
        if (c.Name == "\"ano\"") {
            // Not a Boolean: the job ends before its steps.
            EXPECT_TRUE(HasPrefix(log, "Chyba tisku bonů: ")) << testing::PrintToString(log);
            // This is the message of the first step, so its absence shows that the error came
            // before that step.
            EXPECT_EQ(CountOf(log, "Neni nastaven rezim rizeni vyroby, nebo je vynuceno tisknuti bonu"), 0u);
        } else if (!c.Taken) {
            EXPECT_GE(CountOf(log, "Nepodarilo se vytvorit seznam polozek k tisku, nebo není co tisknout"), 1u);
            EXPECT_GE(CountOf(log, "Žádné ostatní položky k tisku"), 1u);
        }
    }
}

// With no kitchen line the composition fails, and this skips both the forced kitchen ticket and
// the upload. The other ticket is composed on its own and is still printed.
TEST_F(PrintJobs, DeskOfOtherProductsOnlyGetsNoKitchenTicketAndNoProductionUpload) {
    REQUIRE_CUPS(cups);
    SetLocalSeting("KitchenProduction", true);
    SetLocalSeting("ForceBonPrint", true);
    SetLocalSeting("OtherProductsPrintBons", true);
    const size_t queued = cups->QueueJobTitles().size();

    RunDeskJob(CloseDesk(TJson::array({ItemJson(201, "Plzeň 12°", "2"), ItemJson(202, "Kofola", "1")})));

    const std::vector<std::string> log = Messages();
    EXPECT_EQ(CountOf(log, "Nepodarilo se vytvorit seznam polozek k tisku, nebo není co tisknout"), 1u);
    EXPECT_EQ(CountOf(log, "Zahajuji tisk KUCHYNSKEHO bonu"), 0u);
    EXPECT_EQ(CountOf(log, "Zahajuji BAROVEHO tisk bonu"), 1u);
    EXPECT_EQ(cups->QueueJobTitles().size(), queued + 1);
    EXPECT_TRUE(Uploads().empty());
    EXPECT_TRUE(InWindow("JE nastaven rezim rizeni vyroby"));
    EXPECT_FALSE(InWindow("Bon odeslan ok"));
}

// Guards against jobs that share state: each job needs a module of its own, because lines composed
// for one desk would otherwise appear on the ticket of another. The desk name is part of the item
// names, so a mixed-up line can be seen in the printed text.
TEST_F(PrintJobs, JobsRunningAtOnceKeepTheirOwnTickets) {
    REQUIRE_CUPS(cups);
    SetLocalSeting("KitchenProduction", true);
    SetLocalSeting("ForceBonPrint", true);
    SetLocalSeting("OtherProductsPrintBons", true);
    const size_t queued = cups->QueueJobTitles().size();
    const size_t received = cups->ReceivedJobs().size();
    const std::vector<std::pair<std::string, int>> desks = {
        {"Stůl 1", 101}, {"Stůl 2", 102}, {"Stůl 3", 103}, {"Stůl 4", 104}};
    // All started before any of them can have printed: they compose and print side by side.
    for (const auto& [desk, product] : desks) {
        const TJson items = TJson::array({ItemJson(product, "Jídlo " + desk, "1"), ItemJson(201, "Pivo " + desk, "1"),
                                          ItemJson(product, "Příloha " + desk, "2", "0", 1, 3),
                                          ItemJson(product, "Omáčka " + desk, "1", "0", 1, 3)});
        TVlakno::Create(TTerminalRequest(TJson::parse(CloseDesk(items)), "127.0.0.1", "kasa"),
                        &GetDataModuleBonTicket(), desk);
    }
    WaitForPrintJobs();

    // Two tickets for each of the four desks, so eight new jobs in the queue.
    EXPECT_EQ(cups->QueueJobTitles().size(), queued + 2 * desks.size());
    EXPECT_EQ(CountOf(Messages(), "Vysledek tisku je: -1"), 2 * desks.size());
    // Each desk's kitchen ticket and bar ticket were printed, each showing that desk's lines only.
    // (A job of an earlier test may still arrive meanwhile: it shows none of these desks.)
    std::map<std::string, int> kitchen, bar;
    // Waiting for the number of jobs alone is not enough, since a late job of an earlier test
    // counts too. The loop therefore looks for up to 60 rounds until each desk has been seen, and
    // counts from zero in each round so that no job is counted twice.
    for (int wait = 0; wait < 60 && (kitchen.size() < desks.size() || bar.size() < desks.size()); ++wait) {
        cups->WaitForJobs(received + 2 * desks.size(), std::chrono::seconds(1));
        kitchen.clear();
        bar.clear();
        for (size_t j = received; j < cups->ReceivedJobs().size(); ++j) {
            const std::string text = TCupsTestServer::JobText(cups->ReceivedJobs()[j]);
            std::vector<std::string> shown;
            // The desk is searched with a space before it, the way it stands in the item names.
            // The names differ in their last digit only and none contains another.
            for (const auto& [desk, product] : desks)
                if (text.find(" " + desk) != std::string::npos) shown.push_back(desk);
            // Two desks found in one text would mean that two jobs had mixed their lines.
            ASSERT_LE(shown.size(), 1u) << text;
            if (shown.empty()) continue;
            // The dish name marks the kitchen ticket and the beer marks the bar ticket.
            if (text.find("Jídlo " + shown[0]) != std::string::npos) ++kitchen[shown[0]];
            if (text.find("Pivo " + shown[0]) != std::string::npos) ++bar[shown[0]];
        }
    }
    for (const auto& [desk, product] : desks) {
        // A desk that was not found gets a new entry with 0 here, so the check fails and does not
        // throw.
        EXPECT_EQ(kitchen[desk], 1) << desk;
        EXPECT_EQ(bar[desk], 1) << desk;
    }
    // While one cloud call is under way the server counts as offline: a ticket sent meanwhile waits in
    // the queue for the next pass. Posted or queued, each desk's ticket carries its own items.
    std::map<std::string, TJson> sent;
    std::vector<TJson> tickets = Uploads();
    const std::vector<TJson> waiting = QueuedTickets();
    tickets.insert(tickets.end(), waiting.begin(), waiting.end());
    for (const TJson& ticket : tickets) sent[ticket["invoice"]["name"].get<std::string>()] = ticket["items"];
    // Both sizes are needed: the map would hide a ticket sent twice for one desk, and the vector
    // alone would not show that a desk is missing.
    ASSERT_EQ(tickets.size(), desks.size());
    ASSERT_EQ(sent.size(), desks.size());
    for (const auto& [desk, product] : desks) {
        SCOPED_TRACE(desk);
        const std::string id = std::to_string(product);
        // Within the course the sub-groups are found from the end of the list: the plain item first.
        EXPECT_EQ(sent[desk], TJson::parse(R"json([
            {"item_type":"2","orig_id":")json" + id + R"json(","name":"Jídlo )json" + desk +
                                           R"json(","count":"1","is_addon":"0","id_group":"1"},
            {"item_type":"2","orig_id":")json" + id + R"json(","name":"Omáčka )json" + desk +
                                           R"json(","count":"1","is_addon":"0","id_group":"1",
             "subitems":[{"item_type":"2","orig_id":")json" + id + R"json(","name":"Příloha )json" + desk +
                                           R"json(","count":"2","is_addon":"1","id_group":"1"}]}])json"));
    }
    // The shared module was not composed on.
    EXPECT_TRUE(GetDataModuleBonTicket().GetPrintItems().empty());
}

// The second kind of job composes nothing: it passes on the lines that the request brings. Product
// 7 is not in the store and still arrives, because the data is not looked up.
TEST_F(PrintJobs, TicketUploadJobHandsTheDeskIdAsJsonTextAndTheDataAsGiven) {
    struct TCase {
        std::string Name;
        TJson DeskId;
        std::string DeskIdText;
        std::string InvoiceName;
    };
    const std::vector<TCase> cases = {
        {"string 12", TJson("12"), "\"12\"", "12"},
        {"number 12", TJson(12), "12", "12"},
        // The upload drops the double quotes of the JSON text; the escape of an inner quote remains.
        {"string with a quote", TJson("A\"1"), "\"A\\\"1\"", "A\\1"},
    };
    const TJson data = TJson::parse(R"([{"orig_id":"7","name":"Pivo","count":"1"}])");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Cloud.ClearRequests();
        TJson request = {{"method", "BonPrint"},  {"api_login", "bar"},       {"api_app_key", "key-pj"},
                         {"device_id", "dev-pj"}, {"application_type", "BAR"}, {"app_ver", "2.0"},
                         {"desk_id", c.DeskId},   {"data", data}};
        // The desk id is turned into JSON text, so the string "12" keeps its quotes while the
        // number 12 has none. Both lead to the same invoice name.
        EXPECT_EQ(TVlaknoBonPrint::DeskIdText(request), c.DeskIdText);
        TVlaknoBonPrint::Create(TTerminalRequest(request, "127.0.0.1", "kasa-1"));
        WaitForPrintJobs();
        const std::vector<TJson> uploads = Uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0]["invoice"]["name"], c.InvoiceName);
        EXPECT_EQ(uploads[0]["items"], data);
    }
}

// Each case must fail before the cloud is called and leave an error line in the log, so a broken
// request neither sends a partial ticket nor stops the server.
TEST_F(PrintJobs, TicketUploadJobWithoutDeskIdOrWithBadDataSendsNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no desk_id", R"({"api_login":"bar","device_id":"dev-pj","data":[]})"},
        {"data not an array", R"({"api_login":"bar","device_id":"dev-pj","desk_id":"3","data":{"a":1}})"},
        {"not a JSON object (read as an empty request)", "{"},
    };
    for (const auto& [name, command] : cases) {
        SCOPED_TRACE(name);
        LogStart = HostLogText().size();
        // Parsing with exceptions switched off gives a discarded value for the broken text instead
        // of throwing here, so the job itself has to deal with it.
        TVlaknoBonPrint::Create(TTerminalRequest(TJson::parse(command, nullptr, false), "127.0.0.1", "kasa-1"));
        WaitForPrintJobs();
        // The requests are not cleared between the cases, so the zero holds for all the cases run
        // so far.
        EXPECT_EQ(Cloud.RequestCount(), 0u);
        EXPECT_TRUE(HasPrefix(Messages(), "Chyba při odeslání bonu: "));
    }
}

} // namespace
