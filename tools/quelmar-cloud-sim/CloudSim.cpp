/*
 * Plays a cloud API for restaurants, with accounts, tokens, catalogues, stock and switchable
 * faults held in memory. HandleApi splits the address into an optional token and an endpoint,
 * applies the faults, authenticates the request and passes it to the method for that endpoint.
 * Those methods keep uploads in FReceived and answer through Success, which also issues a new
 * token, or through Failure. NoteCall logs the outcome. FLock guards all this shared state:
 * HandleApi and the control methods at the end take it, while the helpers they call run with it
 * already held and must not lock it again.
 */
#include "CloudSim.h"

#include "base/DateTime.h"
#include "SimCertificate.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace cloudsim {

namespace {

// At the 10001st call the oldest one is dropped.
constexpr size_t MaxCallsKept = 10000;

// First path segments of the endpoints; any other first segment is an access token.
const std::set<std::string> EndpointRoots = {"ping",      "users",          "categories",  "products",
                                             "orders",    "deadline-shift", "storno",      "timeline",
                                             "warehouse", "tables",         "stockTaking", "eet"};

// Empty parts at the end are removed, but those at the start or in the middle stay: "a//b" gives
// "a", "" and "b", while "a//" gives just "a". A path of slashes alone gives no parts, which
// EndpointOf matches as the login address.
std::vector<std::string> SplitPath(const std::string& aPath) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < aPath.size()) {
        size_t end = aPath.find('/', pos);
        if (end == std::string::npos) end = aPath.size();
        parts.push_back(aPath.substr(pos, end - pos));
        pos = end + 1;
    }
    while (!parts.empty() && parts.back().empty())
        parts.pop_back();
    return parts;
}

// The limit of 18 characters, sign included, keeps the number within 64 bits. "-5" passes; "",
// "-", "+5" and "1.0" do not.
bool IsIntegerText(const std::string& aText) {
    if (aText.empty() || aText.size() > 18) return false;
    size_t start = aText[0] == '-' ? 1 : 0;
    if (start == aText.size()) return false;
    for (size_t i = start; i < aText.size(); ++i)
        if (aText[i] < '0' || aText[i] > '9') return false;
    return true;
}

// A decimal text with a point or a comma.
bool ParseAmount(const std::string& aText, double& aValue) {
    // Works on a copy in which "1,5" becomes "1.5". A text with both signs, such as "1,000.5",
    // becomes "1.000.5" and is refused, because strtod stops at the second point.
    std::string text = aText;
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.empty()) return false;
    char* end = nullptr;
    aValue = std::strtod(text.c_str(), &end);
    // The whole text must have been read, so "12kg" fails. aValue has been overwritten by then, so
    // callers may use it only when the result is true.
    return end && *end == '\0';
}

// Gives 32 hex digits: two 64-bit values of 16 digits each, lowest digit first, so a value of 0x1A
// starts with "a1". The generator is shared by all simulators in the process, hence a lock of its
// own rather than FLock.
std::string RandomToken() {
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 2; ++i) {
        unsigned long long value = generator();
        for (int k = 0; k < 16; ++k)
            token += hex[(value >> (4 * k)) & 0x0F];
    }
    return token;
}

// Text from clients may hold invalid UTF-8, on which a plain dump throws; here the bad bytes are
// replaced instead. The result is a single line.
std::string Dump(const TJson& aJson) {
    return aJson.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

std::string NowText() {
    return DateTimeToISOStr(Now());
}

// The form as stored: the credential fields are dropped so that no application key is kept.
TJson StoredForm(const TFormFields& aForm) {
    TFormFields kept;
    // Names are compared exactly, including upper and lower case.
    for (const auto& f : aForm)
        if (f.Name != "LOGIN" && f.Name != "APP_KEY" && f.Name != "DEVICE_ID") kept.push_back(f);
    return FormToJson(kept);
}

// The endpoint a method and address name, as "/sim/fault" and "/sim/calls" name them.
std::string EndpointOf(const std::string& aMethod, const std::vector<std::string>& aParts,
                       bool& aWrongMethod) {
    aWrongMethod = false;
    // A "*" stands for exactly one segment that is not empty: "users/bar" matches {"users", "*"},
    // while "users" and "users/bar/x" do not.
    auto is = [&](std::initializer_list<const char*> aExpected) {
        if (aParts.size() != aExpected.size()) return false;
        size_t i = 0;
        for (const char* e : aExpected) {
            if (*e != '*' && aParts[i] != e) return false;
            if (*e == '*' && aParts[i].empty()) return false;
            ++i;
        }
        return true;
    };
    struct TRoute {
        const char* Method;
        std::initializer_list<const char*> Parts;
        const char* Name;
    };
    // Being static, the table also keeps the arrays behind its initializer lists alive between
    // calls. An empty list of parts is the bare address, or a token with nothing after it.
    static const TRoute routes[] = {
        {"POST", {}, "login"},
        {"GET", {"ping"}, "ping"},
        {"GET", {"users", "*"}, "users/{type}"},
        {"GET", {"categories", "*"}, "categories/{type}"},
        {"GET", {"products", "*"}, "products/{type}"},
        {"POST", {"orders", "bar"}, "orders/bar"},
        {"POST", {"deadline-shift", "bar"}, "deadline-shift/bar"},
        {"POST", {"storno", "bar"}, "storno/bar"},
        {"POST", {"timeline", "create"}, "timeline/create"},
        {"POST", {"warehouse", "decrease-stock"}, "warehouse/decrease-stock"},
        {"POST", {"tables", "bar"}, "tables/bar"},
        {"GET", {"warehouse"}, "warehouse"},
        {"POST", {"stockTaking"}, "stockTaking"},
        {"POST", {"stockTaking", "*"}, "stockTaking/{id}"},
        {"GET", {"eet", "certificate", "*"}, "eet/certificate/{stamp}"},
    };
    // The search goes on after a wrong method, since a later route could have the same address
    // with another method. aWrongMethod matters only when the returned name is empty: GET on the
    // bare address matches "login" but gives no name, and HandleApi turns that into 405 instead of
    // 404.
    for (const auto& route : routes)
        if (is(route.Parts)) {
            if (aMethod == route.Method) return route.Name;
            aWrongMethod = true;
        }
    return {};
}

} // namespace

TCloudSim::TCloudSim(std::vector<TSimRestaurant> aRestaurants, TSimOptions aOptions)
    : FRestaurants(std::move(aRestaurants)), FOptions(std::move(aOptions)) {
    // aOptions has been moved from by now, so the folder is read from FOptions.
    if (!FOptions.StateFolder.empty()) FReceived.SetFolder(FOptions.StateFolder);
}

TSimAnswer TCloudSim::HandleApi(const TSimRequest& aRequest) {
    int delay = 0;
    {
        // Only the delay is read under the lock. The sleep happens outside it, so other requests
        // and the control methods are not held up, and faults changed meanwhile apply to this
        // request when it goes on.
        std::lock_guard<std::mutex> guard(FLock);
        delay = FFaults.DelayMs;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

    // Held until the answer is complete, so requests are worked through one at a time and the
    // endpoint methods may change stock, tokens and records freely.
    std::lock_guard<std::mutex> guard(FLock);
    std::vector<std::string> parts = SplitPath(aRequest.Path);
    std::string token;
    // "abc/users/bar" gives the token "abc" and the endpoint parts "users" and "bar". A misspelled
    // endpoint is also taken for a token: "foo" alone leaves no parts, so a GET of it ends as a
    // wrong method on "login".
    if (!parts.empty() && !EndpointRoots.count(parts[0])) {
        token = parts[0];
        parts.erase(parts.begin());
    }
    // Put together again without the token, so that the call log does not show it.
    std::string address;
    for (const auto& p : parts)
        address += (address.empty() ? "" : "/") + p;
    bool wrongMethod = false;
    std::string endpoint = EndpointOf(aRequest.Method, parts, wrongMethod);
    // Stays "unchecked" when the request is answered before Authenticate runs, or when form
    // credentials decide instead of the token.
    std::string tokenState = token.empty() ? "none" : "unchecked";
    TAuth noAuth;
    noAuth.How = "none";

    TSimAnswer answer;
    // Checked before anything else, so while down even an unknown address gets 503. The endpoint
    // name is already worked out, so the log can still show it.
    if (FFaults.Down) {
        answer.Status = 503;
        answer.ContentType = "text/plain";
        answer.Body = "Service Unavailable";
        NoteCall(aRequest, endpoint, address, token, tokenState, noAuth, "down", 0);
        return answer;
    }
    if (endpoint.empty()) {
        answer.Status = wrongMethod ? 405 : 404;
        answer.Body =
            Dump(Failure(SimError_InvalidInput, wrongMethod ? "Method not allowed" : "Unknown endpoint"));
        NoteCall(aRequest, endpoint, address, token, tokenState, noAuth,
                 wrongMethod ? "wrong-method" : "not-found", SimError_InvalidInput);
        return answer;
    }
    // Faults act before authentication and before the endpoint's method, so nothing is stored and
    // no token is issued. An endpoint named in both sets gets garbage, as this test comes first.
    // "*" covers every known endpoint; unknown ones were answered above.
    if (FFaults.Garbage.count(endpoint) || FFaults.Garbage.count("*")) {
        answer.ContentType = "text/html";
        answer.Body = "<html><body>502 Bad Gateway</body></html>";
        NoteCall(aRequest, endpoint, address, token, tokenState, noAuth, "garbage", 0);
        return answer;
    }
    if (FFaults.Refuse.count(endpoint) || FFaults.Refuse.count("*")) {
        answer.Body = Dump(Failure(SimError_Simulated, "Simulated failure"));
        NoteCall(aRequest, endpoint, address, token, tokenState, noAuth, "refused", SimError_Simulated);
        return answer;
    }

    TAuth auth = Authenticate(aRequest, token, tokenState);
    TJson result;
    // A ping without token and credentials is the one request answered without an account, and it
    // gets no new token. A ping with an unknown or expired token fails like any other request.
    if (endpoint == "ping" && token.empty() && auth.How == "none") {
        result = {{"status", true}, {"server_datetime", NowText()}};
    } else if (!auth.Ok) {
        result = Failure(SimError_LoginOrToken, auth.How == "credentials" ? "Invalid login credentials"
                                                                          : "Invalid or expired token");
    } else if (endpoint == "eet/certificate/{stamp}") {
        // The certificate is a file and not JSON, so this method fills the answer itself. When it
        // answers with JSON instead, the error code is read back from the body for the call log.
        // parts[2] exists because the route has three segments.
        answer = Certificate(auth, token, parts[2]);
        int code = 0;
        if (answer.ContentType == "application/json") {
            TJson body = TJson::parse(answer.Body, nullptr, false);
            if (body.is_object() && body.contains("error_code")) code = body["error_code"].get<int>();
        }
        NoteCall(aRequest, endpoint, address, token, tokenState, auth, code ? "error" : "ok", code);
        return answer;
    } else if (endpoint == "login") {
        result = Login(auth);
    } else if (endpoint == "ping") {
        result = Success(auth, nullptr);
    } else if (endpoint == "users/{type}") {
        result = CatalogueList(auth, "users");
    } else if (endpoint == "categories/{type}") {
        result = CatalogueList(auth, "categories");
    } else if (endpoint == "products/{type}") {
        result = CatalogueList(auth, "products");
    } else if (endpoint == "orders/bar") {
        result = Order(auth, aRequest);
    } else if (endpoint == "deadline-shift/bar") {
        result = Closure(auth, aRequest);
    } else if (endpoint == "storno/bar") {
        result = Storno(auth, aRequest);
    } else if (endpoint == "timeline/create") {
        result = Timeline(auth, aRequest);
    } else if (endpoint == "warehouse/decrease-stock") {
        result = DecreaseStock(auth, aRequest);
    } else if (endpoint == "tables/bar") {
        result = OpenTables(auth, aRequest);
    } else if (endpoint == "warehouse") {
        result = StockList(auth);
    } else if (endpoint == "stockTaking") {
        result = CreateStockTaking(auth, aRequest);
    } else if (endpoint == "stockTaking/{id}") {
        result = StockTakingValues(auth, aRequest, parts[1]);
    }
    bool ok = result.value("status", false);
    int code = ok ? 0 : result.value("error_code", 0);
    NoteCall(aRequest, endpoint, address, token, tokenState, auth, ok ? "ok" : "error", code);
    answer.Body = Dump(result);
    // The endpoint's method has already run and its upload is stored, so lateness concerns only
    // the answer. HandleApi does not wait here; it just hands the time on.
    if (auto late = FFaults.LateMs.find(endpoint); late != FFaults.LateMs.end()) answer.LateMs = late->second;
    return answer;
}

// A POST with a LOGIN field is judged by its credentials alone: if they fail, a valid token in the
// address does not help. Otherwise the token decides. How is set on each path, also on failure,
// because HandleApi picks the error message by it.
TCloudSim::TAuth TCloudSim::Authenticate(const TSimRequest& aRequest, const std::string& aToken,
                                         std::string& aTokenState) {
    TAuth auth;
    bool hasLogin = false;
    std::string login = FormValue(aRequest.Form, "LOGIN", &hasLogin);
    if (aRequest.Method == "POST" && hasLogin) {
        auth.How = "credentials";
        std::string appKey = FormValue(aRequest.Form, "APP_KEY");
        std::string device = FormValue(aRequest.Form, "DEVICE_ID");
        if (login.empty() || appKey.empty() || device.empty()) return auth;
        for (size_t r = 0; r < FRestaurants.size(); ++r)
            for (const auto& account : FRestaurants[r].Accounts) {
                // A mismatch moves on to the next account, so the same login and key may appear
                // more than once with different devices. The first full match wins.
                if (account.Login != login || account.AppKey != appKey) continue;
                // An account with no listed devices accepts any device, as long as the form names
                // one.
                bool deviceKnown = account.Devices.empty();
                for (const auto& d : account.Devices)
                    deviceKnown = deviceKnown || d == device;
                if (!deviceKnown) continue;
                auth.Ok = true;
                auth.Restaurant = r;
                auth.Login = login;
                auth.DeviceID = device;
                return auth;
            }
        return auth;
    }
    if (aToken.empty()) {
        auth.How = "none";
        return auth;
    }
    auth.How = "token";
    auto it = FTokens.find(aToken);
    if (it == FTokens.end()) {
        aTokenState = "unknown";
        return auth;
    }
    // The steady clock keeps a token's lifetime independent of changes to the system time. An
    // expired entry stays in the map until IssueToken sweeps it, so it is reported as "expired"
    // and not as "unknown".
    if (std::chrono::steady_clock::now() >= it->second.Expires) {
        aTokenState = "expired";
        return auth;
    }
    aTokenState = "valid";
    auth.Ok = true;
    // This is an index into FRestaurants, valid only as long as that list is not replaced;
    // ReplaceSeed therefore drops all tokens.
    auth.Restaurant = it->second.Restaurant;
    auth.Login = it->second.Login;
    auth.DeviceID = it->second.DeviceID;
    return auth;
}

// Earlier tokens are left alone, so a client may go on using an older one until it runs out.
TJson TCloudSim::IssueToken(const TAuth& aAuth) {
    auto now = std::chrono::steady_clock::now();
    // The sweep removes expired tokens only, so the map can stay above 1000 while many are still
    // valid.
    if (FTokens.size() > 1000)
        for (auto it = FTokens.begin(); it != FTokens.end();)
            it = now >= it->second.Expires ? FTokens.erase(it) : std::next(it);
    std::string token = RandomToken();
    TToken entry;
    entry.Restaurant = aAuth.Restaurant;
    entry.Login = aAuth.Login;
    entry.DeviceID = aAuth.DeviceID;
    entry.Expires = now + std::chrono::seconds(FOptions.TokenTtlSeconds);
    FTokens[token] = entry;
    // The client gets the end of validity as a date and time, while the check itself uses the
    // steady clock in Expires.
    return {{"token", token}, {"timeout", DateTimeToISOStr(Now() + SecondsSpan(FOptions.TokenTtlSeconds))}};
}

// A null aData leaves "data" out of the answer altogether.
TJson TCloudSim::Success(const TAuth& aAuth, TJson aData) {
    TJson answer = {{"status", true}};
    if (!aData.is_null()) answer["data"] = std::move(aData);
    answer["new_token"] = IssueToken(aAuth);
    answer["server_datetime"] = NowText();
    return answer;
}

// Carries no new token, so after an error the client has only the token it already holds. Code and
// message appear both inside "error_info" and at the top level.
TJson TCloudSim::Failure(int aCode, const std::string& aMessage) {
    return {{"status", false},
            {"error_info", {{"message", aMessage}, {"code", aCode}}},
            {"error_code", aCode},
            {"error_message", aMessage}};
}

// Needs an aAuth that succeeded, since Restaurant is used as an index. Order and StockTakingValues
// later find their records by the restaurant hash written here.
TJson TCloudSim::Record(const TAuth& aAuth, TJson aData) {
    return {{"received_at", NowText()},
            {"restaurant_hash", FRestaurants[aAuth.Restaurant].Hash},
            {"device_id", aAuth.DeviceID},
            {"data", std::move(aData)}};
}

TJson TCloudSim::Login(const TAuth& aAuth) {
    const TSimRestaurant& r = FRestaurants[aAuth.Restaurant];
    return Success(aAuth, {{"restaurant", r.Restaurant}, {"currencies", r.Currencies}});
}

// Any name other than "users" and "categories" gives the products. The {type} part of the address
// is not looked at, so it does not change the list.
TJson TCloudSim::CatalogueList(const TAuth& aAuth, const std::string& aName) {
    const TSimRestaurant& r = FRestaurants[aAuth.Restaurant];
    const TJson& list = aName == "users" ? r.Users : aName == "categories" ? r.Categories : r.Products;
    return Success(aAuth, {{aName, list}});
}

TJson TCloudSim::Order(const TAuth& aAuth, const TSimRequest& aRequest) {
    bool found = false;
    std::string text = FormValue(aRequest.Form, "ORDER", &found);
    if (!found) return Failure(SimError_InvalidInput, "Missing ORDER");
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so
    // the next check refuses it too.
    TJson order = TJson::parse(text, nullptr, false);
    if (!order.is_object() || !order.contains("order") || !order["order"].is_object())
        return Failure(SimError_InvalidInput, "ORDER is not an order object");
    const TJson& head = order["order"];
    // The flag is the text "true"; a JSON boolean true does not count.
    bool production = head.contains("is_production") && head["is_production"] == "true";
    // Production orders need none of the objects checked below. Each upload of one becomes a new
    // ticket, without a search for an earlier copy.
    if (production) {
        long long id = FReceived.Append("tickets", Record(aAuth, order));
        return Success(aAuth, {{"id", std::to_string(id)}});
    }
    for (const char* member : {"invoice", "eet", "totals"})
        if (!order.contains(member) || !order[member].is_object())
            return Failure(SimError_InvalidInput, std::string("ORDER lacks the object \"") + member + "\"");
    if (!order.contains("items") || !order["items"].is_array())
        return Failure(SimError_InvalidInput, "ORDER lacks the array \"items\"");

    // A missing member and one that is not a string both read as empty, so an internal_id sent as
    // the number 5 counts as "".
    auto text_of = [](const TJson& aObject, const char* aName) {
        auto it = aObject.find(aName);
        return it != aObject.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string hash = FRestaurants[aAuth.Restaurant].Hash;
    std::string internalId = text_of(head, "internal_id");
    std::string uuid = text_of(order["eet"], "uuid");
    // A repeated upload of the same order is answered like the first one.
    TJson* earlier = FReceived.Find("orders", [&](const TJson& r) {
        return r.value("restaurant_hash", "") == hash && r.value("internal_id", "") == internalId &&
               r.value("uuid", "") == uuid;
    });
    if (earlier) {
        (*earlier)["uploads"] = (*earlier).value("uploads", 1) + 1;
        (*earlier)["received_at"] = NowText();
        (*earlier)["data"] = order;
        // The earlier record was edited in place through the pointer, so Changed has to tell the
        // store about it. The second upload sets "uploads" to 2, replaces the data and gets the
        // number given the first time.
        std::string quelmarId = (*earlier).value("quelmar_id", "");
        FReceived.Changed("orders");
        return Success(aAuth, {{"order", {{"quelmar_id", quelmarId}}}});
    }
    TJson record = Record(aAuth, order);
    // Must be taken before Append: with four orders stored the new one gets "5". The count runs
    // across all restaurants.
    long long quelmarId = static_cast<long long>(FReceived.Get("orders").size()) + 1;
    record["internal_id"] = internalId;
    record["uuid"] = uuid;
    record["quelmar_id"] = std::to_string(quelmarId);
    record["uploads"] = 1;
    FReceived.Append("orders", std::move(record));
    return Success(aAuth, {{"order", {{"quelmar_id", std::to_string(quelmarId)}}}});
}

TJson TCloudSim::Closure(const TAuth& aAuth, const TSimRequest& aRequest) {
    bool hasUser = false, hasPrice = false;
    // Only the presence of the fields is checked, so empty values are accepted.
    FormValue(aRequest.Form, "user_id", &hasUser);
    FormValue(aRequest.Form, "price", &hasPrice);
    if (!hasUser || !hasPrice) return Failure(SimError_InvalidInput, "A closure needs user_id and price");
    FReceived.Append("closures", Record(aAuth, StoredForm(aRequest.Form)));
    return Success(aAuth, nullptr);
}

TJson TCloudSim::Storno(const TAuth& aAuth, const TSimRequest& aRequest) {
    bool hasProduct = false, hasCount = false;
    // The brackets are part of the field's name as sent; the name is looked up as it stands.
    FormValue(aRequest.Form, "product[product_id]", &hasProduct);
    FormValue(aRequest.Form, "count", &hasCount);
    if (!hasProduct || !hasCount)
        return Failure(SimError_InvalidInput, "A storno needs product[product_id] and count");
    FReceived.Append("storno", Record(aAuth, StoredForm(aRequest.Form)));
    return Success(aAuth, nullptr);
}

// Each row is judged on its own. A bad one is reported as false under its id, while the answer as
// a whole still succeeds.
TJson TCloudSim::Timeline(const TAuth& aAuth, const TSimRequest& aRequest) {
    TJson ids = TJson::object();
    for (const auto& f : aRequest.Form) {
        // rfind with position 0 tests whether the name starts with the prefix; only then is back()
        // reached, so the name is not empty there.
        if (f.Name.rfind("timeline[", 0) != 0 || f.Name.back() != ']') continue;
        // The prefix has 9 characters and the closing bracket one more: "timeline[12]" has 12, so
        // 2 are taken from position 9, giving "12".
        std::string id = f.Name.substr(9, f.Name.size() - 10);
        TJson row = TJson::parse(f.Value, nullptr, false);
        bool accepted = IsIntegerText(id) && row.is_object();
        ids[id] = accepted;
        // A refused row is kept too, as its raw text, so that what the client sent can still be
        // looked at.
        TJson record = Record(aAuth, accepted ? row : TJson(f.Value));
        record["timeline_id"] = id;
        record["accepted"] = accepted;
        FReceived.Append("timeline", std::move(record));
    }
    return Success(aAuth, {{"ids", ids}});
}

TJson TCloudSim::DecreaseStock(const TAuth& aAuth, const TSimRequest& aRequest) {
    TJson results = TJson::object();
    TJson products = TJson::object();
    // A reference, so the decrease changes the restaurant's own stock and shows in StockList,
    // Stock and Seed.
    TJson& stock = FRestaurants[aAuth.Restaurant].Stock;
    for (const auto& f : aRequest.Form) {
        if (f.Name.rfind("products[", 0) != 0 || f.Name.back() != ']') continue;
        std::string id = f.Name.substr(9, f.Name.size() - 10);
        double count = 0;
        bool accepted = IsIntegerText(id) && ParseAmount(f.Value, count);
        results[id] = accepted;
        products[id] = f.Value;
        // A product without stock starts at 0, and nothing stops the quantity from going below it:
        // 5 less "1,5" leaves 3.5, and nothing less "2" leaves -2. Stored quantities have to be
        // numbers, or get throws.
        if (accepted) stock[id] = (stock.contains(id) ? stock[id].get<double>() : 0.0) - count;
    }
    // The whole upload makes one record, with refused entries and the amounts as they were sent.
    FReceived.Append("stock", Record(aAuth, {{"products", products}}));
    return Success(aAuth, {{"updateResults", results}});
}

// No field is required here, so an empty form is stored as well.
TJson TCloudSim::OpenTables(const TAuth& aAuth, const TSimRequest& aRequest) {
    FReceived.Append("tables", Record(aAuth, StoredForm(aRequest.Form)));
    return Success(aAuth, nullptr);
}

TJson TCloudSim::StockList(const TAuth& aAuth) {
    const TSimRestaurant& r = FRestaurants[aAuth.Restaurant];
    TJson list = TJson::array();
    for (const auto& p : r.Products) {
        if (!p.is_object()) continue;
        // Stock is keyed by text, so an id given as the number 7 is written as "7" to find its
        // quantity. A product without an id gets an empty one.
        std::string id = p.contains("product_id") && p["product_id"].is_string()
                             ? p["product_id"].get<std::string>()
                         : p.contains("product_id") ? Dump(p["product_id"])
                                                    : std::string();
        // The lists are const here, and reading a missing key of const JSON is undefined, so each
        // member is tested with contains first. A product without stock shows 0.
        list.push_back({{"product_id", id},
                        {"category_id", p.contains("category_id") ? p["category_id"] : TJson("")},
                        {"name", p.contains("name") ? p["name"] : TJson("")},
                        {"quantity", r.Stock.contains(id) ? r.Stock[id] : TJson(0)}});
    }
    return Success(aAuth, {{"products", list}});
}

TJson TCloudSim::CreateStockTaking(const TAuth& aAuth, const TSimRequest& aRequest) {
    std::string user = FormValue(aRequest.Form, "user_id");
    if (!IsIntegerText(user))
        return Failure(SimError_InvalidInput, "A stock-taking needs an integer user_id");
    // The data stays null until StockTakingValues fills it in.
    TJson record = Record(aAuth, nullptr);
    // Numbered like the orders, by the count before the record is added, so the first stock-taking
    // is "1".
    long long id = static_cast<long long>(FReceived.Get("stocktakings").size()) + 1;
    record["stock_taking_id"] = std::to_string(id);
    record["user_id"] = user;
    FReceived.Append("stocktakings", std::move(record));
    return Success(aAuth, {{"id", std::to_string(id)}});
}

TJson TCloudSim::StockTakingValues(const TAuth& aAuth, const TSimRequest& aRequest, const std::string& aId) {
    const std::string& hash = FRestaurants[aAuth.Restaurant].Hash;
    // The restaurant must match as well, so the id of another restaurant's stock-taking is
    // answered as unknown.
    TJson* taking = FReceived.Find("stocktakings", [&](const TJson& r) {
        return r.value("stock_taking_id", "") == aId && r.value("restaurant_hash", "") == hash;
    });
    if (!taking) return Failure(SimError_UnknownStockTaking, "Unknown stock-taking " + aId);
    TJson form = StoredForm(aRequest.Form);
    // A form without usable items still counts as received and stores an empty object, replacing
    // any values sent before.
    TJson items = form.contains("items") && form["items"].is_object() ? form["items"] : TJson::object();
    (*taking)["data"] = {{"items", items}};
    (*taking)["values_received_at"] = NowText();
    TJson& stock = FRestaurants[aAuth.Restaurant].Stock;
    // Counted quantities replace the stock, unlike DecreaseStock, which subtracts. With 5 in stock
    // a count of "3" leaves 3. Entries with a bad id or amount leave the stock alone but stay in
    // the stored items.
    for (const auto& [id, value] : items.items()) {
        double quantity = 0;
        if (IsIntegerText(id) && value.is_string() && ParseAmount(value.get<std::string>(), quantity))
            stock[id] = quantity;
    }
    // The record was changed through the pointer from Find, so the store has to be told.
    FReceived.Changed("stocktakings");
    return Success(aAuth, nullptr);
}

TSimAnswer TCloudSim::Certificate(const TAuth& aAuth, const std::string& aToken, const std::string& aStamp) {
    TSimAnswer answer;
    const TSimRestaurant& r = FRestaurants[aAuth.Restaurant];
    std::string eetHash = RestaurantEETHash(r.Restaurant);
    // A missing certificate is reported before the stamp is looked at, so a wrong stamp shows as
    // such only when there is a certificate to give.
    if (eetHash.empty() || FOptions.CertificateZip.empty()) {
        answer.Body = Dump(Failure(SimError_Certificate, "No EET certificate for this restaurant"));
        return answer;
    }
    // The stamp is the SHA-1 of the token followed by the restaurant's hash, so it holds only for
    // the token in the same address and has to be made anew for each one. Both texts must agree
    // exactly, also in the case of the letters.
    if (aToken.empty() || aStamp != Sha1Hex(aToken + eetHash)) {
        answer.Body = Dump(Failure(SimError_Certificate, "Invalid certificate stamp"));
        return answer;
    }
    answer.ContentType = "application/zip";
    answer.Body = FOptions.CertificateZip;
    return answer;
}

void TCloudSim::NoteCall(const TSimRequest& aRequest, const std::string& aEndpoint,
                         const std::string& aAddress, const std::string& aToken,
                         const std::string& aTokenState, const TAuth& aAuth, const std::string& aResult,
                         int aErrorCode) {
    // The flags tell a parameter that is absent, logged as null, from one that is present but
    // empty, logged as "".
    bool hasSv = false, hasAv = false;
    std::string sv = FormValue(aRequest.Query, "sv", &hasSv);
    std::string av = FormValue(aRequest.Query, "av", &hasAv);
    // Only the names of the form fields are logged, not their values.
    TJson fields = TJson::array();
    for (const auto& f : aRequest.Form)
        fields.push_back(f.Name);
    // "token" holds the state of the token and not the token itself. Login, device and restaurant
    // are filled in only after a successful authentication, because without one aAuth.Restaurant
    // points to no particular restaurant.
    TJson call = {{"at", NowText()},
                  {"method", aRequest.Method},
                  {"endpoint", aEndpoint.empty() ? TJson(nullptr) : TJson(aEndpoint)},
                  {"address", aAddress},
                  {"token", aTokenState},
                  {"auth", aAuth.How},
                  {"sv", hasSv ? TJson(sv) : TJson(nullptr)},
                  {"av", hasAv ? TJson(av) : TJson(nullptr)},
                  {"fields", fields},
                  {"login", aAuth.Ok ? TJson(aAuth.Login) : TJson(nullptr)},
                  {"device_id", aAuth.Ok ? TJson(aAuth.DeviceID) : TJson(nullptr)},
                  {"restaurant_hash", aAuth.Ok ? TJson(FRestaurants[aAuth.Restaurant].Hash) : TJson(nullptr)},
                  {"result", aResult},
                  {"error_code", aErrorCode},
                  {"remote", aRequest.RemoteAddr}};
    (void)aToken;
    FCalls.push_back(std::move(call));
    while (FCalls.size() > MaxCallsKept)
        FCalls.pop_front();
    if (!FOptions.Quiet) {
        std::printf("%s %s %s -> %s%s\n", TimeToISOStr(Now()).c_str(), aRequest.Method.c_str(),
                    aEndpoint.empty() ? "(unknown)" : aEndpoint.c_str(), aResult.c_str(),
                    aErrorCode ? (" " + std::to_string(aErrorCode)).c_str() : "");
        // Flushed after each line so that calls show at once, also when the output goes to a file
        // or a pipe.
        std::fflush(stdout);
    }
}

TJson TCloudSim::Received(const std::string& aKind) {
    // The returned JSON is built before the guard is released, so the caller gets a copy that
    // later uploads do not change.
    std::lock_guard<std::mutex> guard(FLock);
    return FReceived.Get(aKind);
}

TJson TCloudSim::ReceivedAll() {
    std::lock_guard<std::mutex> guard(FLock);
    return FReceived.GetAll();
}

void TCloudSim::ClearReceived() {
    std::lock_guard<std::mutex> guard(FLock);
    FReceived.Clear();
}

// Oldest call first, in the order NoteCall added them.
TJson TCloudSim::Calls() {
    std::lock_guard<std::mutex> guard(FLock);
    TJson list = TJson::array();
    for (const auto& c : FCalls)
        list.push_back(c);
    return list;
}

void TCloudSim::ClearCalls() {
    std::lock_guard<std::mutex> guard(FLock);
    FCalls.clear();
}

// Uses the names and forms that SetFaults accepts, so the result can be edited and passed back.
TJson TCloudSim::Faults() {
    std::lock_guard<std::mutex> guard(FLock);
    return {{"down", FFaults.Down},
            {"delay_ms", FFaults.DelayMs},
            {"late_ms", FFaults.LateMs},
            {"refuse", FFaults.Refuse},
            {"garbage", FFaults.Garbage}};
}

// Faults that are not named keep their value, while a named one is replaced whole: {"refuse":
// ["ping"]} drops the earlier refusals but keeps the delay. Changes are made on a copy, so when a
// bad entry throws, none of them takes effect.
void TCloudSim::SetFaults(const TJson& aFaults) {
    if (!aFaults.is_object()) throw std::invalid_argument("the faults are a JSON object");
    TFaults next;
    {
        std::lock_guard<std::mutex> guard(FLock);
        next = FFaults;
    }
    for (const auto& [name, value] : aFaults.items()) {
        if (name == "down") {
            if (!value.is_boolean()) throw std::invalid_argument("\"down\" is true or false");
            next.Down = value.get<bool>();
        } else if (name == "delay_ms") {
            // The range is checked as a 64-bit number before the value is narrowed to int. A
            // number with a fraction part, even 200.0, is refused.
            if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 600000)
                throw std::invalid_argument("\"delay_ms\" is a whole number of milliseconds up to 600000");
            next.DelayMs = value.get<int>();
        } else if (name == "late_ms") {
            const char* form = "\"late_ms\" maps endpoint names to whole milliseconds up to 600000";
            if (!value.is_object()) throw std::invalid_argument(form);
            std::map<std::string, int> late;
            // Endpoint names are not compared with the known ones; a misspelled name is accepted
            // and simply matches no request. "*" has no special meaning here, unlike in "refuse"
            // and "garbage".
            for (const auto& [endpoint, ms] : value.items()) {
                if (!ms.is_number_integer() || ms.get<long long>() < 0 || ms.get<long long>() > 600000)
                    throw std::invalid_argument(form);
                late[endpoint] = ms.get<int>();
            }
            next.LateMs = late;
        } else if (name == "refuse" || name == "garbage") {
            if (!value.is_array())
                throw std::invalid_argument("\"" + name + "\" is an array of endpoint names");
            std::set<std::string> names;
            for (const auto& v : value) {
                if (!v.is_string())
                    throw std::invalid_argument("\"" + name + "\" is an array of endpoint names");
                names.insert(v.get<std::string>());
            }
            (name == "refuse" ? next.Refuse : next.Garbage) = names;
        } else {
            throw std::invalid_argument("unknown fault \"" + name + "\"");
        }
    }
    std::lock_guard<std::mutex> guard(FLock);
    FFaults = next;
}

void TCloudSim::ClearFaults() {
    std::lock_guard<std::mutex> guard(FLock);
    FFaults = TFaults();
}

// The tokens are removed rather than marked, so their next use is logged as "unknown" and not as
// "expired".
void TCloudSim::ExpireTokens() {
    std::lock_guard<std::mutex> guard(FLock);
    FTokens.clear();
}

// The stock is the current one, with the changes made by uploads since the start, not the one
// first loaded.
TJson TCloudSim::Seed() {
    std::lock_guard<std::mutex> guard(FLock);
    TJson restaurants = TJson::array();
    for (const auto& r : FRestaurants) {
        TJson accounts = TJson::array();
        for (const auto& a : r.Accounts)
            accounts.push_back({{"login", a.Login}, {"app_key", a.AppKey}, {"devices", a.Devices}});
        restaurants.push_back({{"accounts", accounts},
                               {"restaurant", r.Restaurant},
                               {"currencies", r.Currencies},
                               {"users", r.Users},
                               {"categories", r.Categories},
                               {"products", r.Products},
                               {"stock", r.Stock}});
    }
    return {{"restaurants", restaurants}};
}

void TCloudSim::ReplaceSeed(std::vector<TSimRestaurant> aRestaurants) {
    std::lock_guard<std::mutex> guard(FLock);
    FRestaurants = std::move(aRestaurants);
    // Tokens refer to restaurants by position in the old list, so they must go with it. Received
    // records, calls and faults stay.
    FTokens.clear();
}

TJson TCloudSim::Stock() {
    std::lock_guard<std::mutex> guard(FLock);
    TJson stock = TJson::object();
    // Keyed by hash, so each restaurant needs its own; of two with the same hash only the later
    // one would show.
    for (const auto& r : FRestaurants)
        stock[r.Hash] = r.Stock;
    return stock;
}

} // namespace cloudsim
