// Registration, users, login, categories and products as a terminal sees them: requests over a
// real TCP connection to the request port, the cloud stand-in behind the server.
#include "base/OnlineState.h"
#include "base/Settings.h"
#include "cloud/ApiClasses.h"
#include "store/CategoriesClasses.h"
#include "store/DBClasses.h"
#include "store/ProductsClasses.h"
#include "store/RestaurantClasses.h"
#include "store/RestaurantScope.h"
#include "store/RestaurantScope.h"
#include "store/TokensClasses.h"
#include "store/UsersClasses.h"
#include "store/WarehouseClasses.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

namespace {

// JSON members without braces or a closing comma, so that SendAs can splice them into a request.
// Tests build variants by finding and replacing text in a copy, so the searched pieces must stay
// here: std::string::replace throws when given the npos of a failed find. "application_type" has
// to stand directly before "app_ver", because "BAR","app_ver" is searched for as one piece.
const std::string Credentials =
    R"("hash":"quelmar-demo","api_login":"demo","api_app_key":"demo-app-key","device_id":"BAR-01",)"
    R"("application_type":"BAR","app_ver":"1.0")";

// The demo restaurant as the terminals receive it.
const std::string DemoRestaurant =
    R"({"restaurant_hash":"quelmar-demo","name":"Hospůdka Na Rohu","city":"Praha","street":"Karlova 12",)"
    R"("phone":"+420 222 333 444","www":"www.hospudka-na-rohu.cz","zip":"110 00","default_currency_id":"1",)"
    R"("vat_full":"21","vat_reduced":"15","vat_reduced2":"10","vat_reduced3":"12","vat_none":"0",)"
    R"("invoices_ico":"12345678","invoices_dic":"CZ12345678","invoices_is_payer":"1",)"
    R"("invoices_name":"Hospůdka Na Rohu s.r.o.","eet_enabled":false,"eet_hash":"",)"
    R"("eet_valid_to":"0000-00-00 00:00","eet_id_provoz":"0","eet_id_pokl":"0","version_bar":"1.0.0",)"
    R"("version_server":"1.0.0","tables_map":[{"id":"1","name":"Stůl 1","x":"10","y":"10"},)"
    R"({"id":"2","name":"Stůl 2","x":"120","y":"10"},{"id":"3","name":"Bar","x":"10","y":"120"}]})";

// Each test starts without a registered terminal and calls Register() when it needs one. Requests
// travel as text through SendAs, while the Save helpers write users, categories and products
// through the record classes. What a test reads back over TCP has therefore been converted twice,
// from JSON into the record and from the store into the answer.
class TerminalSessionTest : public TRestaurantTest {
  public:
    TerminalSessionTest() : TRestaurantTest(TCloud::Simulator, TTerminal::Unknown) {}

  protected:
    // The member order is fixed: method, credentials, extra members, request_uuid last. aMembers
    // is raw JSON without outer commas, and the joining comma is written only when it is not
    // empty, so SendAs("UsersList", "", "e") ends in "app_ver":"1.0","request_uuid":"e"}. Nothing
    // is escaped, which lets a test send a bare number where another sends text.
    std::string SendAs(const std::string& aMethod, const std::string& aMembers, const std::string& aUuid,
                       const std::string& aCredentials = Credentials) {
        return Terminal->Request(R"({"method":")" + aMethod + "\"," + aCredentials +
                                 (aMembers.empty() ? "" : "," + aMembers) + R"(,"request_uuid":")" + aUuid +
                                 "\"}");
    }
    // The answer is compared as text, so member order and formatting count as well. A failing
    // ASSERT_EQ returns from this helper only; the calling test carries on without a registered
    // terminal.
    void Register() {
        ASSERT_EQ(SendAs("RegisterClient", "", "reg"),
                  R"({"status":true,"restaurant":)" + DemoRestaurant + R"(,"request_uuid":"reg"})");
    }
    static int CountClients() { return Db().Query("SELECT COUNT(*) FROM `clients`")->Field(0).AsInteger(); }

    // The PIN goes in as text but is kept as a number: "0042" is listed as "42", and only "42"
    // logs the user in.
    static void SaveUser(int aID, const std::string& aName, const std::string& aPin, bool aManager,
                         const std::string& aChip = "") {
        Db();
        TDataUser user;
        TJson json = {
            {"bar_user_id", aID}, {"name", aName}, {"pin", aPin}, {"is_manager", aManager}, {"chip", aChip}};
        ASSERT_TRUE(user.Assign(json));
        ASSERT_TRUE(user.Save());
    }
    // Members left out of the JSON get the record's own defaults, which the list tests then expect
    // in the answers. Malformed JSON makes parse throw, while Assign and Save report failure
    // through their result.
    static void SaveCategory(const std::string& aJson) {
        Db();
        TDataCategory category;
        ASSERT_TRUE(category.Assign(TJson::parse(aJson)));
        ASSERT_TRUE(category.Save());
    }
    // Prices may be written with a decimal comma or a decimal point; the answers show both with a
    // comma.
    static void SaveProduct(const std::string& aJson) {
        Db();
        TDataProduct product;
        ASSERT_TRUE(product.Assign(TJson::parse(aJson)));
        ASSERT_TRUE(product.Save());
    }
    // The "pi" values of a product list answer, in order.
    static std::vector<std::string> ProductIds(const std::string& aAnswer) {
        std::vector<std::string> ids;
        TJson answer = TJson::parse(aAnswer);
        // A refusal is reported here with its full text, but the helper goes on. If "products" is
        // absent, operator[] adds it as null and the loop below runs zero times, so the caller
        // gets an empty list.
        EXPECT_EQ(answer.value("status", false), true) << aAnswer;
        for (const TJson& p : answer["products"])
            ids.push_back(p["pi"].get<std::string>());
        return ids;
    }
};

} // namespace

// The steps build on each other: the online registration writes the record that the offline part
// needs, because the cloud cannot be asked after SetOnline(false).
TEST_F(TerminalSessionTest, OnlineRegistrationStoresTheTerminalForOfflineUse) {
    Register();
    EXPECT_EQ(CountClients(), 1);
    // The server's restaurant is loaded from the stored terminal at once.
    EXPECT_EQ(GetRestaurant()->Name, "Hospůdka Na Rohu");
    EXPECT_EQ(GetRestaurant()->Invoices.IC, "12345678");

    // A second registration updates the one record.
    Register();
    EXPECT_EQ(CountClients(), 1);

    // Offline the stored record lets the terminal in with the same restaurant.
    SetOnline(false);
    EXPECT_EQ(SendAs("RegisterClient", "", "off"),
              R"({"status":true,"restaurant":)" + DemoRestaurant + R"(,"request_uuid":"off"})");
    // Other credentials are unknown offline.
    std::string other = Credentials;
    // Only the device id differs from the stored record, and that is enough for a refusal. The
    // code is 1002, not the 1004 that an unknown device gets online.
    other.replace(other.find("BAR-01"), 6, "BAR-02");
    EXPECT_EQ(SendAs("RegisterClient", "", "off2", other), ErrorAnswer("1002", "Unknown input data", "off2"));
}

// Two kinds of refusal are kept apart. Complete credentials with a wrong key, device or login get
// 1004, while a missing device id, an empty key or an application type that is no terminal gets
// 1002.
TEST_F(TerminalSessionTest, RegistrationRefusals) {
    // From must occur in Credentials, and its first occurrence is the one replaced. The quotes in
    // "demo" matter: without them the search would stop inside "quelmar-demo" and change the hash
    // instead of the login.
    struct Case {
        const char* What;
        std::string From, To;
        std::string Answer;
    } cases[] = {
        {"wrong application key", "demo-app-key", "other-key",
         ErrorAnswer("1004", "Client access denied", "u")},
        {"unknown device", "BAR-01", "POS-09", ErrorAnswer("1004", "Client access denied", "u")},
        {"unknown login", R"("demo")", R"("nobody")", ErrorAnswer("1004", "Client access denied", "u")},
        {"no device id", R"("device_id":"BAR-01",)", "", ErrorAnswer("1002", "Unknown input data", "u")},
        {"empty application key", "demo-app-key", "", ErrorAnswer("1002", "Unknown input data", "u")},
        {"point-of-sale application", R"("BAR","app_ver")", R"("POS","app_ver")",
         ErrorAnswer("1002", "Unknown input data", "u")},
    };
    for (const auto& c : cases) {
        std::string credentials = Credentials;
        credentials.replace(credentials.find(c.From), c.From.size(), c.To);
        EXPECT_EQ(SendAs("RegisterClient", "", "u", credentials), c.Answer) << c.What;
    }
    // This has to run before the lower-case registration below, which does store a terminal.
    EXPECT_EQ(CountClients(), 0);

    // "bar" in lower case is a terminal application like "BAR".
    std::string lower = Credentials;
    // The search text is longer than the part replaced: 5 characters cover "BAR" with its quotes,
    // and ,"app_ver" stays in place.
    lower.replace(lower.find(R"("BAR","app_ver")"), 5, R"("bar")");
    EXPECT_EQ(SendAs("RegisterClient", "", "low", lower),
              R"({"status":true,"restaurant":)" + DemoRestaurant + R"(,"request_uuid":"low"})");
}

// Both requests carry the registered device id with a wrong application key. The device id alone
// must not be enough to reach the token obtained for it, whether the request registers again or
// asks for data.
TEST_F(TerminalSessionTest, AHeldTokenDoesNotAdmitOtherCredentialsOfTheDevice) {
    Register(); // the cloud's token for BAR-01 is now held
    std::string wrongKey = Credentials;
    wrongKey.replace(wrongKey.find("demo-app-key"), 12, "guessed-key");
    EXPECT_EQ(SendAs("RegisterClient", "", "x", wrongKey), ErrorAnswer("1004", "Client access denied", "x"));
    // A data method answers 1002 where the registration above answers 1004, although the
    // credentials are the same.
    EXPECT_EQ(SendAs("UsersList", "", "y", wrongKey), ErrorAnswer("1002", "Unknown input data", "y"));
    EXPECT_EQ(CountClients(), 1);
}

TEST_F(TerminalSessionTest, OfflineWithoutStoredTerminalEveryMethodRefuses) {
    SetOnline(true);
    SetOnline(false); // offline, recently online: requests pass the offline gate
    // All methods get the same members, including a user id and a password, so LoginUser is
    // refused for its terminal with 1002 and not for missing login data, which would give 1005.
    for (const char* method : {"RegisterClient", "UsersList", "LoginUser", "CategoriesList", "ProductsList"})
        EXPECT_EQ(SendAs(method, R"("bar_user_id":"1","password":"1111")", "o"),
                  ErrorAnswer("1002", "Unknown input data", "o"))
            << method;
}

TEST_F(TerminalSessionTest, MethodsRequireARegisteredTerminal) {
    // Online, well-formed credentials that were never registered here are refused.
    for (const char* method : {"UsersList", "LoginUser", "CategoriesList", "ProductsList"})
        EXPECT_EQ(SendAs(method, "", "n"), ErrorAnswer("1002", "Unknown input data", "n")) << method;
    Register();
    // The request refused above now succeeds. An empty store gives an empty array, not an error.
    EXPECT_EQ(SendAs("UsersList", "", "e"), R"({"users":[],"status":true,"request_uuid":"e"})");
    // The type is checked on every request, not only at registration.
    std::string pos = Credentials;
    pos.replace(pos.find(R"("BAR","app_ver")"), 5, R"("POS")");
    EXPECT_EQ(SendAs("UsersList", "", "p", pos), ErrorAnswer("1002", "Unknown input data", "p"));
    // Offline the stored record is enough.
    SetOnline(false);
    // The terminal was registered while online, so CategoriesList is answered from the store.
    // Compare OfflineWithoutStoredTerminalEveryMethodRefuses, where the record is absent.
    EXPECT_EQ(SendAs("CategoriesList", "", "c"), R"({"status":true,"categories":[],"request_uuid":"c"})");
}

// The users are saved as 3, 1, 2 and expected as 1, 2, 3, so an answer in order of insertion would
// fail. Ids, PINs and the manager flag all leave as text, the flag as "1" or "0".
TEST_F(TerminalSessionTest, UsersListInStoredOrder) {
    Register();
    SaveUser(3, "Eva Černá", "3333", false);
    SaveUser(1, "Jana Nováková", "1111", true);
    SaveUser(2, "Petr Dvořák", "0042", false, "A1B2C3D4");
    EXPECT_EQ(
        SendAs("UsersList", "", "ul"),
        R"({"users":[{"bar_user_id":"1","name":"Jana Nováková","pin":"1111","chip":"","is_manager":"1"},)"
        R"({"bar_user_id":"2","name":"Petr Dvořák","pin":"42","chip":"A1B2C3D4","is_manager":"0"},)"
        R"({"bar_user_id":"3","name":"Eva Černá","pin":"3333","chip":"","is_manager":"0"}],)"
        R"("status":true,"request_uuid":"ul"})");
}

// A login succeeds when the id names a stored user and the password equals the text of the stored
// PIN. Every other combination here gets the same 1005, so the terminal cannot tell a wrong PIN
// from an unknown user. The id may be sent as text or as a number, as the first two cases show.
TEST_F(TerminalSessionTest, LoginUser) {
    Register();
    SaveUser(1, "Jana Nováková", "1111", true);
    SaveUser(2, "Petr Dvořák", "0042", false);
    // Several refused cases pair a damaged id with a PIN that does exist. "1a" comes with the PIN
    // of user 1, so reading just the leading digit would let it in, and 99999999999 does not fit a
    // 32-bit integer.
    struct Case {
        const char* Members;
        std::string Answer;
    } cases[] = {
        {R"("bar_user_id":"1","password":"1111")",
         R"({"status":true,"bar_user_id":"1","name":"Jana Nováková","is_manager":"1","request_uuid":"l"})"},
        {R"("bar_user_id":2,"password":"42")",
         R"({"status":true,"bar_user_id":"2","name":"Petr Dvořák","is_manager":"0","request_uuid":"l"})"},
        // A PIN typed with leading zeros was stored as a number.
        {R"("bar_user_id":"2","password":"0042")", ErrorAnswer("1005", "User acount not found", "l")},
        {R"("bar_user_id":"1","password":"1112")", ErrorAnswer("1005", "User acount not found", "l")},
        {R"("bar_user_id":"1")", ErrorAnswer("1005", "User acount not found", "l")},
        {R"("bar_user_id":"9","password":"1111")", ErrorAnswer("1005", "User acount not found", "l")},
        {R"("bar_user_id":"1a","password":"1111")", ErrorAnswer("1005", "User acount not found", "l")},
        {R"("bar_user_id":"99999999999","password":"1111")",
         ErrorAnswer("1005", "User acount not found", "l")},
        {R"("password":"1111")", ErrorAnswer("1005", "User acount not found", "l")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendAs("LoginUser", c.Members, "l"), c.Answer) << c.Members;

    // "12a" looks up user 0, which no PIN opens.
    SaveUser(12, "Dvanáctka", "1200", false);
    // The password is the real PIN of user 12, so this login would succeed if "12a" were read as
    // 12.
    EXPECT_EQ(SendAs("LoginUser", R"("bar_user_id":"12a","password":"1200")", "z"),
              ErrorAnswer("1005", "User acount not found", "z"));
}

// Expected order is 3, 4, 5, 1. Category 3 has position 1, categories 4 and 5 share position 2 and
// are ordered by id, and category 1 comes last with position 3 despite having the lowest id.
TEST_F(TerminalSessionTest, CategoriesByPositionThenId) {
    Register();
    // Category 5 is saved before 4 so that the tie at position 2 cannot come out right by order of
    // insertion. It is also the one category with a description and dates; the others show an
    // empty description and 1899-12-30 00:00:00.
    SaveCategory(R"({"category_id":5,"name":"Dezerty","color":"#AA66CC","position":2,"description":"Domácí",)"
                 R"("date_create":"2024-01-15 10:00:00","date_update":"2024-03-01 08:30:00"})");
    SaveCategory(R"({"category_id":3,"name":"Polévky","color":"#33AA55","position":1})");
    SaveCategory(R"({"category_id":4,"name":"Nápoje","color":"#3366CC","position":2})");
    SaveCategory(R"({"category_id":1,"name":"Hlavní jídla","color":"#CC3333","position":3})");
    EXPECT_EQ(
        SendAs("CategoriesList", "", "cl"),
        R"({"status":true,"categories":[)"
        R"({"category_id":"3","name":"Polévky","color":"#33AA55","position":"1","description":"",)"
        R"("date_create":"1899-12-30 00:00:00","date_update":"1899-12-30 00:00:00"},)"
        R"({"category_id":"4","name":"Nápoje","color":"#3366CC","position":"2","description":"",)"
        R"("date_create":"1899-12-30 00:00:00","date_update":"1899-12-30 00:00:00"},)"
        R"({"category_id":"5","name":"Dezerty","color":"#AA66CC","position":"2","description":"Domácí",)"
        R"("date_create":"2024-01-15 10:00:00","date_update":"2024-03-01 08:30:00"},)"
        R"({"category_id":"1","name":"Hlavní jídla","color":"#CC3333","position":"3","description":"",)"
        R"("date_create":"1899-12-30 00:00:00","date_update":"1899-12-30 00:00:00"}],"request_uuid":"cl"})");
}

// The full list runs by position, then by id: products 1 and 7 at position 1, then 4 and 5 at
// position 2. Saving 5 first keeps insertion order from giving the same result.
TEST_F(TerminalSessionTest, ProductsListFilterAndForms) {
    Register();
    SaveCategory(R"({"category_id":1,"name":"Nápoje","color":"#3366CC","position":1})");
    SaveCategory(R"({"category_id":2,"name":"Hlavní jídla","color":"#CC3333","position":2})");
    SaveProduct(
        R"({"pi":5,"ci":2,"n":"Smažený sýr","position":2,"pn":"169","pd":"159","hpn":"119,5","hpd":"109.5",)"
        R"("vn":"FULL","vt":"REDUCED","tc_ap":true,"plu":"202","ean":""})");
    SaveProduct(
        R"({"pi":4,"ci":2,"n":"Svíčková","position":2,"pn":"189","pd":"189","vn":"REDUCED","vt":"REDUCED"})");
    SaveProduct(
        R"({"pi":1,"ci":1,"n":"Pilsner Urquell 0,5 l","position":1,"pn":"52","pd":"52","vn":"FULL","vt":"FULL",)"
        R"("plu":"101","ean":"8594404000015"})");
    // Category 9 is never saved. This product shows that the list does not depend on a matching
    // category, and that filtering by 9 does not single it out.
    SaveProduct(R"({"pi":7,"ci":9,"n":"Bez kategorie","position":1,"pn":"10","vn":"NONE","vt":"NONE"})");

    // The filter works only for an id that reads as a whole number and names a stored category.
    // Anything else, such as 0, "abc", "2.0" or 99, gives the full list and not an empty one or an
    // error.
    struct Case {
        const char* Members;
        std::vector<std::string> Ids;
    } cases[] = {
        {"", {"1", "7", "4", "5"}},
        {R"("category_id":0)", {"1", "7", "4", "5"}},
        {R"("category_id":"abc")", {"1", "7", "4", "5"}},
        {R"("category_id":"2.0")", {"1", "7", "4", "5"}},
        {R"("category_id":"99")", {"1", "7", "4", "5"}},
        {R"("category_id":"99999999999")", {"1", "7", "4", "5"}}, // beyond the integer range
        {R"("category_id":99999999999999999999999)", {"1", "7", "4", "5"}},
        {R"("category_id":"9")", {"1", "7", "4", "5"}}, // products point at it, but it does not exist
        {R"("category_id":"2")", {"4", "5"}},
        {R"("category_id":2)", {"4", "5"}},
        {R"("category_id":"1")", {"1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProductIds(SendAs("ProductsList", c.Members, "p")), c.Ids) << c.Members;

    // The complete text fixes the formats: numbers are sent as text with a decimal comma, so
    // "109.5" becomes "109,5", while tc_ap is a real JSON boolean. Product 4 was saved without
    // half prices, plu and ean, and shows "0" and empty text for them.
    EXPECT_EQ(SendAs("ProductsList", R"("category_id":"2")", "pl"),
              R"({"products":[)"
              R"({"pi":"4","ci":"2","cc":"#CC3333","n":"Svíčková","position":"2","pn":"189","pd":"189",)"
              R"("hpn":"0","hpd":"0","vn":"REDUCED","vt":"REDUCED","tc_ap":false,"plu":"","ean":""},)"
              R"({"pi":"5","ci":"2","cc":"#CC3333","n":"Smažený sýr","position":"2","pn":"169","pd":"159",)"
              R"("hpn":"119,5","hpd":"109,5","vn":"FULL","vt":"REDUCED","tc_ap":true,"plu":"202","ean":""}],)"
              R"("status":true,"request_uuid":"pl"})");

    // A product whose category is gone is still listed, without a colour.
    TJson all = TJson::parse(SendAs("ProductsList", "", "a"));
    // ASSERT, because the checks below index into the array. Index 1 is product 7, second in the
    // order by position and id.
    ASSERT_EQ(all["products"].size(), 4u);
    EXPECT_EQ(all["products"][1]["pi"], "7");
    EXPECT_EQ(all["products"][1]["cc"], "");
    EXPECT_EQ(all["products"][0]["cc"], "#3366CC");
}

TEST_F(TerminalSessionTest, ProductsListShowsOddStoredValuesAsTheProductRecordReadsThem) {
    Register();
    SaveCategory(R"({"category_id":1,"name":"Nápoje","color":"#3366CC","position":1})");
    // The beginning is 17 characters long, counting the tab and the line break as one each, so the
    // whole name has 137.
    const std::string longName = "Tab\there\nnewline " + std::string(120, 'x');
    // Plain SQL bypasses the product record, so the columns can hold values of other types: a
    // price as text, NULL, a numeric plu, or 'abc' as a price. The long name is bound as a
    // parameter, so its control characters need no quoting in the statement.
    ASSERT_TRUE(Db().Execute(
        "INSERT INTO `products` (`id`, `id_category`, `name`, `position`, `price_normal`, `price_delivery`, "
        "`half_price_normal`, `half_price_delivery`, `vat_normal`, `vat_takeaway`, `ean`, `plu`, "
        "`auto_print_on_close`) VALUES "
        "(11, 1, 'Řízek \"speciál\" \\ 1/2', 1, 129.9, '119,5', 0.05, NULL, 'FULL', 'REDUCED', '', 42, 1), "
        "(12, 1, 'Broken price', 2, 'abc', 10, 0, 0, 'FULL', 'FULL', '', '', 0), "
        "(13, 1, ?, 3, 1e13, -2.675, 0, 0, 'NONE', 'NONE', '8594404000015', '', 0), "
        "(14, 1, 'mañana', 4, 10, 10, 0, 0, 'FULL', 'FULL', '', '', 0)",
        {longName}));
    // The name is cut to 100 characters: 17 of the beginning and 83 of the 120 x. The cut counts
    // stored characters, so the JSON escapes for tab and line break, two characters each in the
    // answer, do not shorten it.
    const std::string cutName = "Tab\\there\\nnewline " + std::string(100 - 17, 'x');
    // Prices keep their digits: 1e13 is written out in full and -2.675 is not rounded to two
    // places. The cleared record 12 still carries its category's colour although its own "ci"
    // reads 0. The ñ of row 14 arrives as a question mark, while the Czech letters of row 11
    // survive.
    EXPECT_EQ(SendAs("ProductsList", "", "odd"),
              R"({"products":[)"
              R"({"pi":"11","ci":"1","cc":"#3366CC","n":"Řízek \"speciál\" \\ 1/2","position":"1","pn":"129,9",)"
              R"("pd":"119,5","hpn":"0,05","hpd":"0","vn":"FULL","vt":"REDUCED","tc_ap":true,"plu":"42","ean":""},)"
              // A value that does not read leaves the whole record cleared, as the record reader does.
              R"({"pi":"0","ci":"0","cc":"#3366CC","n":"","position":"0","pn":"0","pd":"0","hpn":"0","hpd":"0",)"
              R"("vn":"","vt":"","tc_ap":false,"plu":"","ean":""},)"
              R"({"pi":"13","ci":"1","cc":"#3366CC","n":")" + cutName + R"(","position":"3","pn":"10000000000000",)"
              R"("pd":"-2,675","hpn":"0","hpd":"0","vn":"NONE","vt":"NONE","tc_ap":false,"plu":"",)"
              R"("ean":"8594404000015"},)"
              R"({"pi":"14","ci":"1","cc":"#3366CC","n":"ma?ana","position":"4","pn":"10","pd":"10","hpn":"0",)"
              R"("hpd":"0","vn":"FULL","vt":"FULL","tc_ap":false,"plu":"","ean":""}],)"
              R"("status":true,"request_uuid":"odd"})");
}

TEST_F(TerminalSessionTest, ATerminalIsStoredWithTheRestaurantTheCloudNamesOnly) {
    // The request names another restaurant; the cloud's login selects the terminal's own.
    std::string elsewhere = Credentials;
    // 12 is the length of "quelmar-demo". Login, key and device stay valid, so only the restaurant
    // hash contradicts what the cloud knows.
    elsewhere.replace(elsewhere.find("quelmar-demo"), 12, "u-lipy");
    EXPECT_EQ(SendAs("RegisterClient", "", "h", elsewhere),
              R"({"status":true,"restaurant":)" + DemoRestaurant + R"(,"request_uuid":"h"})");
    EXPECT_EQ(CountClients(), 1);
    {
        // The scope makes GetConnection() work on the other restaurant's data, and the braces end
        // it before the next requests.
        TRestaurantScope other("u-lipy");
        EXPECT_EQ(GetConnection()->Query("SELECT COUNT(*) FROM `clients`")->Field(0).AsInteger(), 0);
    }
    // The other restaurant's data stays closed to it.
    EXPECT_EQ(SendAs("UsersList", "", "h2", elsewhere), ErrorAnswer("1002", "Unknown input data", "h2"));
    // The registration sent under the other hash is valid for the terminal's own restaurant,
    // without registering again.
    EXPECT_EQ(SendAs("UsersList", "", "h3"), R"({"users":[],"status":true,"request_uuid":"h3"})");
}

// A cloud call in flight leaves the server as online as its last outcome: a new terminal registers
// while a stock upload waits for the cloud's answer, as terminals do at the start of a day while
// the first synchronisation runs.
TEST_F(TerminalSessionTest, ANewTerminalRegistersWhileAnotherCloudCallWaits) {
    Register();
    Db();
    // An unsent stock movement gives SendWarehouses() something to upload; the wait below depends
    // on that call reaching the cloud.
    TDataWarehouse movement;
    movement.IDProduct = 1;
    movement.Count = 2;
    ASSERT_TRUE(movement.Save());
    httplib::Client control("127.0.0.1", Cloud->Port());
    // The delay applies to the stock upload alone, so the cloud calls of the registration are
    // answered without it.
    auto held = control.Post("/sim/fault", R"({"late_ms":{"warehouse/decrease-stock":2000}})", "application/json");
    ASSERT_TRUE(held && held->status == 200);
    // From here to join() no ASSERT may be used: it would return from the test with a joinable
    // std::thread, and destroying that ends the whole program.
    std::thread upload([] {
        TRestaurantScope scope(Hash);
        TRestAPI api(Login, AppKey, Device, "BAR", "1.0");
        api.SendWarehouses();
    });
    // The cloud has taken the upload and holds its answer.
    for (int i = 0; i < 200; ++i) {
        // Polling stops as soon as the cloud lists the upload. The 200 rounds of 10 ms limit the
        // wait to roughly the 2000 ms delay plus the time of the requests, so a missing upload
        // cannot hang the test.
        auto received = control.Get("/sim/received/stock");
        if (received && received->status == 200 && TJson::parse(received->body, nullptr, false).size() > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string other = Credentials;
    other.replace(other.find("BAR-01"), 6, "BAR-02");
    // The answer is only kept here and compared after the thread has been joined and the fault
    // removed, so a wrong answer cannot skip either step.
    const std::string answer = SendAs("RegisterClient", "", "new", other);
    upload.join();
    control.Delete("/sim/fault");
    EXPECT_EQ(answer, R"({"status":true,"restaurant":)" + DemoRestaurant + R"(,"request_uuid":"new"})");
    // BAR-01 from the start of the test and the new BAR-02.
    EXPECT_EQ(CountClients(), 2);
}
