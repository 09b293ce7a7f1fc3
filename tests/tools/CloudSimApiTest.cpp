// The cloud stand-in answers every endpoint as the server's cloud layer reads it, checks tokens on
// every call and keeps what it receives.
#include "SimClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const char* Versions = "?sv=1.0.0&av=2.1";

// An ASSERT_ here returns from this helper only, so the calling test runs on after a failure. The
// order of the checks matters: new_token is looked up only after contains() has confirmed it,
// because operator[] on a const JSON object needs the key to exist.
void ExpectSuccessEnvelope(const TJson& aAnswer) {
    ASSERT_TRUE(aAnswer.is_object()) << aAnswer;
    EXPECT_EQ(aAnswer["status"], true) << aAnswer;
    ASSERT_TRUE(aAnswer.contains("new_token")) << aAnswer;
    const TJson& token = aAnswer["new_token"];
    ASSERT_TRUE(token["token"].is_string());
    EXPECT_GE(token["token"].get<std::string>().size(), 16u);
    // The expiry is a date-time text later than the answer's own clock.
    std::string timeout = token["timeout"].get<std::string>();
    // The length goes first because the index checks below need at least 11 characters. Fixed
    // width also lets the text comparison stand for a comparison of times: "2024-05-07 12:05:00"
    // sorts after "2024-05-07 12:00:00".
    ASSERT_EQ(timeout.size(), 19u) << timeout;
    EXPECT_EQ(timeout[4], '-');
    EXPECT_EQ(timeout[10], ' ');
    EXPECT_GT(timeout, aAnswer["server_datetime"].get<std::string>());
}

// The code has to be the same in both forms, so a reader of either one gets the same number. In
// these tests 1001 goes with bad request data, 1002 with failed credentials or tokens and 1003
// with an unknown stock-taking.
void ExpectError(const TJson& aAnswer, int aCode) {
    ASSERT_TRUE(aAnswer.is_object()) << aAnswer;
    EXPECT_EQ(aAnswer["status"], false) << aAnswer;
    // Both error forms the cloud layer reads: the "error_info" object and the top-level pair.
    EXPECT_EQ(aAnswer["error_info"]["code"], aCode) << aAnswer;
    EXPECT_TRUE(aAnswer["error_info"]["message"].is_string());
    EXPECT_EQ(aAnswer["error_code"], aCode);
    EXPECT_TRUE(aAnswer["error_message"].is_string());
    // A refusal must not hand out a token, or the refused caller could simply go on with it.
    EXPECT_FALSE(aAnswer.contains("new_token"));
}

TEST(CloudSimLogin, DemoCredentialsGetRestaurantCurrenciesAndToken) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    TJson answer = client.Login();
    ExpectSuccessEnvelope(answer);
    // A reference into answer, not a copy: answer has to stay alive and unchanged while it is
    // used.
    const TJson& restaurant = answer["data"]["restaurant"];
    for (const char* member : {"restaurant_hash", "name", "city", "street", "phone", "www", "zip"})
        EXPECT_TRUE(restaurant[member].is_string()) << member;
    EXPECT_EQ(restaurant["restaurant_hash"], "quelmar-demo");
    // Ids and rates are JSON strings while enabled is a real boolean. A rate sent as the number 21
    // would fail the comparison with "21".
    EXPECT_EQ(restaurant["default_currency_id"], "1");
    EXPECT_EQ(restaurant["vat"]["FULL"], "21");
    EXPECT_EQ(restaurant["eet"]["enabled"], false);
    const TJson& currencies = answer["data"]["currencies"];
    // The fixed count also makes sure that the loop below runs; on an empty list its checks would
    // pass without looking at anything.
    ASSERT_EQ(currencies.size(), 2u);
    for (const auto& c : currencies)
        for (const char* member : {"id", "code", "display", "convert_kc", "format"})
            EXPECT_TRUE(c.contains(member));
}

TEST(CloudSimLogin, UnknownCredentialsAreRefusedWith1002) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // Each row but the last spoils one field of the demo login and leaves the other two right, so
    // a refusal can be put down to that field. The answer is 1002 in all cases and does not tell
    // which part was wrong.
    struct TCase {
        const char* What;
        TFields Fields;
    } cases[] = {
        {"wrong app key", {{"LOGIN", "demo"}, {"APP_KEY", "other"}, {"DEVICE_ID", "BAR-01"}}},
        {"unknown login", {{"LOGIN", "nobody"}, {"APP_KEY", "demo-app-key"}, {"DEVICE_ID", "BAR-01"}}},
        {"device not on the account",
         {{"LOGIN", "demo"}, {"APP_KEY", "demo-app-key"}, {"DEVICE_ID", "BAR-99"}}},
        {"empty device", {{"LOGIN", "demo"}, {"APP_KEY", "demo-app-key"}, {"DEVICE_ID", ""}}},
        {"no credentials at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectError(client.Post(std::string("/api/v1") + Versions, c.Fields), 1002);
    }
}

TEST(CloudSimTokens, EveryEndpointChecksTheToken) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // The bodies have to be good enough to be accepted, since each call is repeated with a valid
    // token and must then succeed. The order row gets by with a bare order object because it is
    // marked is_production; an ordinary order without its other members is refused with 1001.
    struct TCase {
        const char* Method;
        const char* Address;
        TFields Fields;
    } cases[] = {
        {"GET", "users/BAR", {}},
        {"GET", "categories/BAR", {}},
        {"GET", "products/BAR", {}},
        {"GET", "warehouse", {}},
        {"GET", "eet/certificate/0123456789abcdef0123456789abcdef01234567", {}},
        {"POST", "orders/bar", {{"ORDER", R"({"order":{"internal_id":"1","is_production":"true"}})"}}},
        {"POST", "deadline-shift/bar", {{"user_id", "1"}, {"price", "100"}}},
        {"POST", "storno/bar", {{"product[product_id]", "1"}, {"count", "1"}}},
        {"POST",
         "timeline/create",
         {{"timeline[1]", R"({"id":"1","action":"x","user_id":"1","created":"c"})"}}},
        {"POST", "warehouse/decrease-stock", {{"products[1]", "2"}}},
        {"POST", "tables/bar", {}},
        {"POST", "stockTaking", {{"user_id", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Method) + " " + c.Address);
        // The token is a path segment in front of the endpoint, so aPrefix is either empty or a
        // token with its slash. "abc/" and users/BAR give /api/v1/abc/users/BAR?sv=1.0.0&av=2.1.
        auto call = [&](const std::string& aPrefix) {
            std::string path = "/api/v1/" + aPrefix + c.Address + Versions;
            return std::string(c.Method) == "GET" ? client.Get(path) : client.Post(path, c.Fields);
        };
        ExpectError(call(""), 1002);                                  // no token
        ExpectError(call("ffffffffffffffffffffffffffffffff/"), 1002); // a token never issued
        // The demo account has no certificate, so this address answers 1004 even with a good token
        // and the success check below would fail.
        if (std::string(c.Address).rfind("eet/", 0) == 0) continue; // the archive: see the certificate tests
        // Has to be fetched anew in each round, because the round before ended by expiring the
        // tokens.
        std::string token = client.Token();
        TJson answer = call(token + "/");
        ExpectSuccessEnvelope(answer);
        // The answer's new token is good for the next call; after expiry every token is refused.
        std::string next = answer["new_token"]["token"];
        EXPECT_NE(next, token);
        ExpectSuccessEnvelope(client.Get("/api/v1/" + next + "/users/BAR" + Versions));
        // Expiring comes after the successful call with next; otherwise the refusal below could
        // come from a token that was bad all along.
        EXPECT_EQ(client.Control("POST", "/sim/tokens/expire")["status"], "expired");
        ExpectError(client.Get("/api/v1/" + next + "/users/BAR" + Versions), 1002);
    }
}

TEST(CloudSimTokens, ATokenPastItsLifetimeIsRefused) {
    TCloudSimProcess sim({"--token-ttl", "1"});
    TSimClient client(sim);
    TJson login = client.Login();
    std::string token = login["new_token"]["token"];
    // Half a second more than the lifetime of one second, so that the outcome does not hang on
    // exact timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ExpectError(client.Get("/api/v1/" + token + "/users/BAR" + Versions), 1002);
    TJson calls = client.Control("GET", "/sim/calls");
    // The log tells a token that ran out from one that is "unknown". The last entry is the refused
    // users call, as control requests like this one are not logged.
    EXPECT_EQ(calls.back()["token"], "expired");
}

TEST(CloudSimTokens, PostWithFormCredentialsAndNoTokenIsAccepted) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // BAR-02 differs from the BAR-01 that the client's own login uses, so the device_id checked
    // below can only come from this form. Empty brackets in oid[] append to a list, which is why a
    // single value is kept as ["7"].
    TFields fields = {{"LOGIN", "demo"}, {"APP_KEY", "demo-app-key"}, {"DEVICE_ID", "BAR-02"},
                      {"user_id", "3"},  {"price", "250,5"},          {"oid[]", "7"}};
    ExpectSuccessEnvelope(client.Post(std::string("/api/v1/deadline-shift/bar") + Versions, fields));
    TJson closures = client.Control("GET", "/sim/received/closures");
    ASSERT_EQ(closures.size(), 1u);
    EXPECT_EQ(closures[0]["device_id"], "BAR-02");
    // The credentials are not kept with the closure.
    EXPECT_EQ(closures[0]["data"].dump(), R"({"user_id":"3","price":"250,5","oid":["7"]})");
}

TEST(CloudSimPing, AnswersWithoutTokenAndChecksAGivenOne) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    TJson plain = client.Get(std::string("/api/v1/ping") + Versions);
    // Without a token only the status is checked; the full envelope with a new token is expected
    // when a valid token was given.
    EXPECT_EQ(plain["status"], true);
    ExpectSuccessEnvelope(client.Get("/api/v1/" + client.Token() + "/ping" + Versions));
    // The token is optional for ping, but a given one must be good: 0000 is refused, not ignored.
    ExpectError(client.Get(std::string("/api/v1/0000/ping") + Versions), 1002);
}

TEST(CloudSimCatalogue, ListsCarryTheSeedMembers) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    TJson users = client.Get("/api/v1/" + token + "/users/BAR" + Versions);
    ExpectSuccessEnvelope(users);
    ASSERT_EQ(users["data"]["users"].size(), 3u);
    // Comparing the dumped text fixes the order of the members as well as their values, so TJson
    // has to keep insertion order and a reordered seed entry fails here.
    EXPECT_EQ(users["data"]["users"][0].dump(),
              R"({"bar_user_id":"1","name":"Jana Nováková","pin":"1111","is_manager":"1","chip":""})");

    TJson categories = client.Get("/api/v1/" + token + "/categories/BAR" + Versions);
    ASSERT_EQ(categories["data"]["categories"].size(), 4u);
    for (const char* member :
         {"category_id", "name", "color", "position", "description", "date_create", "date_update"})
        EXPECT_TRUE(categories["data"]["categories"][1].contains(member)) << member;

    TJson products = client.Get("/api/v1/" + token + "/products/BAR" + Versions);
    const TJson& list = products["data"]["products"];
    ASSERT_EQ(list.size(), 10u);
    std::set<std::string> vatClasses;
    int halves = 0;
    for (const auto& p : list) {
        for (const char* member : {"product_id", "category_id", "name", "position", "price_normal",
                                   "price_reduced", "ean", "plu", "vat", "on_table_close"})
            EXPECT_TRUE(p.contains(member)) << p;
        vatClasses.insert(p["vat"]["normal"].get<std::string>());
        // half is an optional member. contains() must come first, because p is const and
        // operator[] may not be used on it with a missing key.
        if (p.contains("half") && p["half"]["enabled"] == true) ++halves;
    }
    // The set drops duplicates, so ten products shrink to their distinct classes. Equality fails
    // on a missing class and on an unexpected one alike.
    EXPECT_EQ(vatClasses, (std::set<std::string>{"FULL", "REDUCED", "REDUCED2", "REDUCED3", "NONE"}));
    EXPECT_GE(halves, 3);
}

TEST(CloudSimOrders, UploadGetsQuelmarIdAndARepeatGetsTheSameOne) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    auto order = [](const std::string& aInternalId, const std::string& aUuid) {
        // The extra braces around items make it an array with one object; as a plain object it
        // would be refused with 1001. The result is dumped to text because the ORDER form field
        // carries the order as serialized JSON.
        return TJson{{"order", {{"internal_id", aInternalId}, {"status", "PAID"}, {"sync_type", "OFFLINE"}}},
                     {"invoice", {{"name", "Stůl 1"}, {"discounts", TJson::array()}}},
                     {"items", {{{"orig_id", "1"}, {"count", "2"}}}},
                     {"eet", {{"uuid", aUuid}}},
                     {"totals", {{"total_vat", "104"}, {"total", "85,95"}}}}
            .dump();
    };
    auto upload = [&](const std::string& aOrder) {
        return client.Post("/api/v1/" + client.Token() + "/orders/bar" + Versions, {{"ORDER", aOrder}});
    };
    TJson first = upload(order("5", "uuid-5"));
    ExpectSuccessEnvelope(first);
    TJson second = upload(order("6", "uuid-6"));
    // Another order came in between, so getting "1" again shows that the order was recognised and
    // not that the last id was handed out once more.
    TJson repeat = upload(order("5", "uuid-5"));
    EXPECT_EQ(first["data"]["order"]["quelmar_id"], "1");
    EXPECT_EQ(second["data"]["order"]["quelmar_id"], "2");
    EXPECT_EQ(repeat["data"]["order"]["quelmar_id"], "1");

    TJson orders = client.Control("GET", "/sim/received/orders");
    // Three uploads leave two entries: the repeat raises uploads of the first entry to 2 and adds
    // no entry of its own.
    ASSERT_EQ(orders.size(), 2u);
    EXPECT_EQ(orders[0]["uploads"], 2);
    EXPECT_EQ(orders[0]["restaurant_hash"], "quelmar-demo");
    EXPECT_EQ(orders[0]["data"]["invoice"]["name"], "Stůl 1");
    EXPECT_EQ(orders[1]["data"]["totals"]["total"], "85,95");
}

TEST(CloudSimOrders, KitchenTicketsAreKeptApartAndAnsweredWithAnId) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // What makes this a ticket is is_production, sent as the text "true". Its totals is the string
    // "0" instead of an object and its uuid is empty, yet it is taken. The id comes back as
    // data.id, not as data.order.quelmar_id.
    std::string ticket =
        R"({"order":{"internal_id":"-1","is_production":"true"},"invoice":{"name":"Stůl 2"},)"
        R"("eet":{"uuid":""},"totals":"0","items":[{"item_type":"2","orig_id":"4"}]})";
    TJson answer = client.Post("/api/v1/" + client.Token() + "/orders/bar" + Versions, {{"ORDER", ticket}});
    ExpectSuccessEnvelope(answer);
    EXPECT_EQ(answer["data"]["id"], "1");
    EXPECT_EQ(client.Control("GET", "/sim/received/tickets").size(), 1u);
    EXPECT_TRUE(client.Control("GET", "/sim/received/orders").empty());
}

TEST(CloudSimOrders, MalformedOrdersAreRefusedAndNotKept) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // The first row shows that the field name is case-sensitive: order in lower case counts as
    // missing. The last row has all five members, but items is an object where a list is needed.
    struct TCase {
        const char* What;
        TFields Fields;
    } cases[] = {
        {"no ORDER field", {{"order", "{}"}}},
        {"not JSON", {{"ORDER", "{\"order\":"}}},
        {"no order object", {{"ORDER", R"({"items":[]})"}}},
        {"no totals", {{"ORDER", R"({"order":{"internal_id":"1"},"invoice":{},"items":[],"eet":{}})"}}},
        {"items not an array", {{"ORDER", R"({"order":{},"invoice":{},"items":{},"eet":{},"totals":{}})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectError(client.Post("/api/v1/" + client.Token() + "/orders/bar" + Versions, c.Fields), 1001);
    }
    // Orders and tickets are stored apart, so both lists have to be looked at to show that a
    // refused body was kept nowhere.
    EXPECT_TRUE(client.Control("GET", "/sim/received/orders").empty());
    EXPECT_TRUE(client.Control("GET", "/sim/received/tickets").empty());
}

TEST(CloudSimUploads, TimelineAnswersTheIdsItTook) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // The middle row is not JSON. One bad row does not fail the batch: the envelope is still a
    // success, and ids carries false for 5 so that the sender can tell which rows were taken.
    TJson answer = client.Post(
        "/api/v1/" + client.Token() + "/timeline/create" + Versions,
        {{"timeline[4]", R"({"id":"4","action":"OpenDesk","user_id":"2","created":"2024-05-07 12:00:00"})"},
         {"timeline[5]", "not json"},
         {"timeline[6]",
          R"({"id":"6","action":"CloseDesk","user_id":"2","created":"2024-05-07 12:05:00"})"}});
    ExpectSuccessEnvelope(answer);
    EXPECT_EQ(answer["data"]["ids"].dump(), R"({"4":true,"5":false,"6":true})");
    TJson rows = client.Control("GET", "/sim/received/timeline");
    // The rejected row is stored as well, marked with accepted false, hence three rows and not
    // two.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["data"]["action"], "OpenDesk");
    EXPECT_EQ(rows[1]["accepted"], false);
}

TEST(CloudSimUploads, FiftyTimelineRowsAboveEightKibibytesAreTaken) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    TFields rows;
    for (int id = 1; id <= 50; ++id)
        rows.emplace_back("timeline[" + std::to_string(id) + "]",
                          R"({"id":")" + std::to_string(id) +
                              R"(","action":"Terminál 12 - přesun položek na stůl 31","user_id":"2",)"
                              R"("created":"2024-05-07 12:00:00"})");
    // Guards the premise of the test: if the row text were shortened until the encoded form fitted
    // into 8192 bytes, the rest would pass without trying a large body.
    ASSERT_GT(FormEncode(rows).size(), 8192u);
    TJson answer = client.Post("/api/v1/" + client.Token() + "/timeline/create" + Versions, rows);
    ExpectSuccessEnvelope(answer);
    EXPECT_EQ(answer["data"]["ids"].size(), 50u);
    EXPECT_EQ(client.Control("GET", "/sim/received/timeline").size(), 50u);
}

TEST(CloudSimUploads, StockDecreaseAnswersUpdateResultsAndLowersStock) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    // Two plain decreases, a negative one, an id that is not a number and an amount that is not a
    // number. The decimal comma is understood, so "1,5" takes off 1.5. A bad entry gets false
    // under its own id while the others are still carried out.
    TJson answer = client.Post("/api/v1/" + client.Token() + "/warehouse/decrease-stock" + Versions,
                               {{"products[1]", "3"},
                                {"products[4]", "1,5"},
                                {"products[2]", "-2"},
                                {"products[x]", "1"},
                                {"products[3]", "abc"}});
    ExpectSuccessEnvelope(answer);
    EXPECT_EQ(answer["data"]["updateResults"].dump(), R"({"1":true,"4":true,"2":true,"x":false,"3":false})");
    TJson stock = client.Control("GET", "/sim/stock")["quelmar-demo"];
    // Worked from the seed: 120 - 3 = 117, 25 - 1.5 = 23.5 and 80 + 2 = 82. Product 3 stays at 200
    // because "abc" changed nothing.
    EXPECT_DOUBLE_EQ(stock["1"].get<double>(), 117);
    EXPECT_DOUBLE_EQ(stock["4"].get<double>(), 23.5);
    EXPECT_DOUBLE_EQ(stock["2"].get<double>(), 82); // a negative decrease returns goods to stock
    EXPECT_DOUBLE_EQ(stock["3"].get<double>(), 200);
    // The whole upload is one entry, not one for each product.
    EXPECT_EQ(client.Control("GET", "/sim/received/stock").size(), 1u);
}

TEST(CloudSimUploads, StornoAndOpenDesksAreKeptAsNestedForms) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    // Brackets in a field name open a nested object: product[price] is kept as data.product.price,
    // while a plain name such as to_ware stays at the top level.
    ExpectSuccessEnvelope(
        client.Post("/api/v1/" + token + "/storno/bar" + Versions, {{"table", "Stůl 1"},
                                                                    {"user_id", "2"},
                                                                    {"product[product_id]", "4"},
                                                                    {"product[price]", "189"},
                                                                    {"product[name]", "Svíčková"},
                                                                    {"count", "1"},
                                                                    {"created", "2024-05-07 12:00:00"},
                                                                    {"to_ware", "1"}}));
    TJson storno = client.Control("GET", "/sim/received/storno");
    ASSERT_EQ(storno.size(), 1u);
    EXPECT_EQ(storno[0]["data"]["product"].dump(), R"({"product_id":"4","price":"189","name":"Svíčková"})");
    EXPECT_EQ(storno[0]["data"]["to_ware"], "1");

    // Longer names nest the same way, and 3 and 17 become object keys, not array positions. The
    // token is still the first one: answers bring newer tokens without ending it.
    ExpectSuccessEnvelope(client.Post("/api/v1/" + token + "/tables/bar" + Versions,
                                      {{"desk[3][sum]", "104"},
                                       {"desk[3][name]", "Stůl 3"},
                                       {"desk[3][products][17][product_id]", "1"},
                                       {"desk[3][products][17][count]", "2"}}));
    ExpectSuccessEnvelope(client.Post("/api/v1/" + token + "/tables/bar" + Versions, {})); // no desk open
    TJson tables = client.Control("GET", "/sim/received/tables");
    // The upload without fields counts too. It is kept as an empty object, so a report of no open
    // desks can be told from no report at all.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]["data"]["desk"]["3"]["products"]["17"]["count"], "2");
    EXPECT_EQ(tables[1]["data"].dump(), "{}");
}

TEST(CloudSimStockTaking, ListCreateAndSendValues) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    TJson list = client.Get("/api/v1/" + token + "/warehouse" + Versions);
    ExpectSuccessEnvelope(list);
    ASSERT_EQ(list["data"]["products"].size(), 10u);
    EXPECT_EQ(list["data"]["products"][0]["product_id"], "1");
    EXPECT_EQ(list["data"]["products"][0]["quantity"], 120);

    TJson created = client.Post("/api/v1/" + token + "/stockTaking" + Versions, {{"user_id", "2"}});
    ExpectSuccessEnvelope(created);
    // Creating and filling are two calls: the id answered here becomes the last path segment of
    // the next one.
    std::string id = created["data"]["id"];
    EXPECT_EQ(id, "1");
    ExpectSuccessEnvelope(client.Post("/api/v1/" + token + "/stockTaking/" + id + Versions,
                                      {{"items[1]", "3.5"}, {"items[2]", "0"}, {"items[9]", "1"}}));
    TJson takings = client.Control("GET", "/sim/received/stocktakings");
    ASSERT_EQ(takings.size(), 1u);
    EXPECT_EQ(takings[0]["user_id"], "2");
    EXPECT_EQ(takings[0]["data"]["items"].dump(), R"({"1":"3.5","2":"0","9":"1"})");
    // A counted value replaces the stock instead of being taken off it: product 1 goes from 120 to
    // 3.5, not to 116.5.
    EXPECT_DOUBLE_EQ(client.Control("GET", "/sim/stock")["quelmar-demo"]["1"].get<double>(), 3.5);

    // Two different refusals: 77 is a stock-taking that was not created, while "abc" is bad data
    // in an otherwise right call.
    ExpectError(client.Post("/api/v1/" + token + "/stockTaking/77" + Versions, {{"items[1]", "1"}}), 1003);
    ExpectError(client.Post("/api/v1/" + token + "/stockTaking" + Versions, {{"user_id", "abc"}}), 1001);
}

TEST(CloudSimRouting, UnknownAddressesAndWrongMethodsAreHttpErrors) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    // A known address with the wrong method gives 405, an unknown one 404. Addresses are
    // case-sensitive, so orders/BAR is unknown although orders/bar exists. GET on /api/v1 is 405
    // because that address is the login, which takes POST.
    struct TCase {
        const char* Method;
        std::string Path;
        int Status;
    } cases[] = {
        {"GET", "/api/v1/" + token + "/nothing/here", 404}, {"GET", "/api/v1/" + token + "/orders/bar", 405},
        {"POST", "/api/v1/" + token + "/users/BAR", 405},   {"GET", "/api/v1", 405},
        {"POST", "/api/v1/" + token + "/orders/BAR", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        auto result = std::string(c.Method) == "GET" ? client.RawGet(c.Path) : client.RawPost(c.Path, {});
        // The result is empty when no HTTP response arrived, so it must be tested before it is
        // dereferenced.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.Status);
    }
}

TEST(CloudSimCalls, RecordMethodEndpointVersionsAndTokenState) {
    TCloudSimProcess sim;
    TSimClient client(sim);
    std::string token = client.Token();
    client.Get("/api/v1/" + token + "/products/BAR?sv=1.0.0");
    client.Get("/api/v1/badtoken/products/BAR?sv=1.0.0&av=3");
    TJson calls = client.Control("GET", "/sim/calls");
    // Token() made the login call, so the entries are the login, the good products call and the
    // one with the bad token.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0]["endpoint"], "login");
    EXPECT_EQ(calls[0]["auth"], "credentials");
    EXPECT_EQ(calls[0]["fields"].dump(), R"(["LOGIN","APP_KEY","DEVICE_ID"])");
    EXPECT_EQ(calls[0]["av"], "2.1");
    EXPECT_EQ(calls[1]["endpoint"], "products/{type}");
    EXPECT_EQ(calls[1]["token"], "valid");
    EXPECT_EQ(calls[1]["sv"], "1.0.0");
    // The call above left av out. Looking up a missing key in a non-const object gives null as
    // well, so this holds whether av is logged as null or not at all.
    EXPECT_TRUE(calls[1]["av"].is_null());
    EXPECT_EQ(calls[1]["device_id"], "BAR-01");
    EXPECT_EQ(calls[2]["token"], "unknown");
    EXPECT_EQ(calls[2]["result"], "error");
    EXPECT_EQ(calls[2]["error_code"], 1002);
    // No secret reaches the call log.
    EXPECT_EQ(calls.dump().find("demo-app-key"), std::string::npos);
    // Searching the dump of the whole log covers each field of each entry. The log keeps field
    // names and the state of a token, not their values.
    EXPECT_EQ(calls.dump().find(token), std::string::npos);
    client.Control("DELETE", "/sim/calls");
    // Holds only because neither the clearing nor the reading of the log is logged itself.
    EXPECT_TRUE(client.Control("GET", "/sim/calls").empty());
}

} // namespace
