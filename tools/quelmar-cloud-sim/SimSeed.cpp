/*
 * Holds the built-in demo seed, turns a seed document into TSimRestaurant values, and reads the
 * EET settings of a restaurant object. ParseSeed checks the document's structure and throws
 * std::runtime_error at the first problem, so a caller gets the complete list or nothing.
 * Catalogue lists are taken over as JSON without a look at their entries. The EET functions read
 * the restaurant object anew on each call, so they follow any later change to it.
 */
#include "SimSeed.h"

#include <stdexcept>

namespace cloudsim {

namespace {

// Hospůdka Na Rohu: four categories, ten products in every VAT class (some with half portions),
// three users, two currencies, stock for every product. EET is off unless a certificate is given.
const char* DemoSeed = R"JSON({
  "restaurants": [{
    "accounts": [{"login": "demo", "app_key": "demo-app-key", "devices": ["BAR-01", "BAR-02", "BAR-03"]}],
    "restaurant": {
      "restaurant_hash": "quelmar-demo",
      "name": "Hospůdka Na Rohu",
      "city": "Praha",
      "street": "Karlova 12",
      "phone": "+420 222 333 444",
      "www": "www.hospudka-na-rohu.cz",
      "zip": "110 00",
      "default_currency_id": "1",
      "vat": {"FULL": "21", "REDUCED": "15", "REDUCED2": "10", "REDUCED3": "12", "NONE": "0"},
      "invoices": {"ico": "12345678", "dic": "CZ12345678", "is_vat_payer": "1",
                   "name": "Hospůdka Na Rohu s.r.o.", "invoices_name": "Hospůdka Na Rohu s.r.o."},
      "eet": {"enabled": false},
      "software_versions": {"bar": "1.0.0", "server": "1.0.0"},
      "tables_map": [
        {"id": "1", "name": "Stůl 1", "x": "10", "y": "10"},
        {"id": "2", "name": "Stůl 2", "x": "120", "y": "10"},
        {"id": "3", "name": "Bar", "x": "10", "y": "120"}
      ]
    },
    "currencies": [
      {"id": "1", "code": "CZK", "display": "Kč", "convert_kc": "1", "format": "0,00 Kč"},
      {"id": "2", "code": "EUR", "display": "€", "convert_kc": "25.5", "format": "€ 0,00"}
    ],
    "users": [
      {"bar_user_id": "1", "name": "Jana Nováková", "pin": "1111", "is_manager": "1", "chip": ""},
      {"bar_user_id": "2", "name": "Petr Dvořák", "pin": "2222", "is_manager": "0", "chip": "A1B2C3D4"},
      {"bar_user_id": "3", "name": "Eva Černá", "pin": "3333", "is_manager": "0", "chip": ""}
    ],
    "categories": [
      {"category_id": "1", "name": "Nápoje", "color": "#3366CC", "position": "1", "description": "Pivo, limonády, káva",
       "date_create": "2024-01-15 10:00:00", "date_update": "2024-01-15 10:00:00"},
      {"category_id": "2", "name": "Hlavní jídla", "color": "#CC3333", "position": "2", "description": "",
       "date_create": "2024-01-15 10:00:00", "date_update": "2024-03-01 08:30:00"},
      {"category_id": "3", "name": "Polévky", "color": "#33AA55", "position": "3", "description": "",
       "date_create": "2024-01-15 10:00:00", "date_update": "2024-01-15 10:00:00"},
      {"category_id": "4", "name": "Dezerty", "color": "#AA66CC", "position": "4", "description": "Domácí",
       "date_create": "2024-01-15 10:00:00", "date_update": "2024-01-15 10:00:00"}
    ],
    "products": [
      {"product_id": "1", "category_id": "1", "name": "Pilsner Urquell 0,5 l", "position": "1",
       "price_normal": "52", "price_reduced": "52", "ean": "8594404000015", "plu": "101",
       "half": {"enabled": true, "price_normal": "32", "price_reduced": "32"},
       "vat": {"normal": "FULL", "takeaway": "FULL"}, "on_table_close": {"auto_print": false},
       "category_color": "#3366CC"},
      {"product_id": "2", "category_id": "1", "name": "Kofola 0,5 l", "position": "2",
       "price_normal": "45", "price_reduced": "42", "ean": "8593868000021", "plu": "102",
       "half": {"enabled": true, "price_normal": "29", "price_reduced": "27.5"},
       "vat": {"normal": "FULL", "takeaway": "REDUCED"}, "on_table_close": {"auto_print": false},
       "category_color": "#3366CC"},
      {"product_id": "3", "category_id": "1", "name": "Espresso", "position": "3",
       "price_normal": "49", "price_reduced": "49", "ean": "", "plu": "103",
       "half": {"enabled": false},
       "vat": {"normal": "REDUCED3", "takeaway": "REDUCED3"}, "on_table_close": {"auto_print": false},
       "category_color": "#3366CC"},
      {"product_id": "4", "category_id": "2", "name": "Svíčková na smetaně", "position": "1",
       "price_normal": "189", "price_reduced": "189", "ean": "", "plu": "201",
       "half": {"enabled": true, "price_normal": "129", "price_reduced": "129"},
       "vat": {"normal": "REDUCED", "takeaway": "REDUCED"}, "on_table_close": {"auto_print": true},
       "category_color": "#CC3333"},
      {"product_id": "5", "category_id": "2", "name": "Smažený sýr s hranolky", "position": "2",
       "price_normal": "169", "price_reduced": "159", "ean": "", "plu": "202",
       "half": {"enabled": true, "price_normal": 119.5, "price_reduced": 109.5},
       "vat": {"normal": "FULL", "takeaway": "REDUCED"}, "on_table_close": {"auto_print": true},
       "category_color": "#CC3333"},
      {"product_id": "6", "category_id": "2", "name": "Hovězí guláš, knedlík", "position": "3",
       "price_normal": "159", "price_reduced": "159", "ean": "", "plu": "203",
       "vat": {"normal": "REDUCED", "takeaway": "REDUCED"}, "on_table_close": {"auto_print": true},
       "category_color": "#CC3333"},
      {"product_id": "7", "category_id": "3", "name": "Česnečka", "position": "1",
       "price_normal": "59", "price_reduced": "59", "ean": "", "plu": "301",
       "half": {"enabled": true, "price_normal": "35", "price_reduced": "35"},
       "vat": {"normal": "REDUCED2", "takeaway": "REDUCED2"}, "on_table_close": {"auto_print": true},
       "category_color": "#33AA55"},
      {"product_id": "8", "category_id": "3", "name": "Hovězí vývar s nudlemi", "position": "2",
       "price_normal": "65", "price_reduced": "65", "ean": "", "plu": "302",
       "vat": {"normal": "REDUCED2", "takeaway": "REDUCED2"}, "on_table_close": {"auto_print": true},
       "category_color": "#33AA55"},
      {"product_id": "9", "category_id": "4", "name": "Jablečný štrúdl", "position": "1",
       "price_normal": "79", "price_reduced": "79", "ean": "", "plu": "401",
       "vat": {"normal": "REDUCED", "takeaway": "REDUCED"}, "on_table_close": {"auto_print": false},
       "category_color": "#AA66CC"},
      {"product_id": "10", "category_id": "4", "name": "Dárková poukázka", "position": "2",
       "price_normal": "500", "price_reduced": "500", "ean": "2000000000107", "plu": "402",
       "vat": {"normal": "NONE", "takeaway": "NONE"}, "on_table_close": {"auto_print": false},
       "category_color": "#AA66CC"}
    ],
    "stock": {"1": 120, "2": 80, "3": 200, "4": 25, "5": 30, "6": 20, "7": 40, "8": 40, "9": 15, "10": 50}
  }]
})JSON";

// Missing, empty and non-text values all get the same message, and a number is refused, not
// converted. aWhere leads the message, as in: restaurant 1 account: "login" must be a non-empty
// text.
std::string RequiredText(const TJson& aObject, const char* aName, const std::string& aWhere) {
    auto it = aObject.find(aName);
    // The order of the tests matters: the iterator may be read only after the end check, and get
    // would throw its own type error on a value that is not a text.
    if (it == aObject.end() || !it->is_string() || it->get<std::string>().empty())
        throw std::runtime_error(aWhere + ": \"" + aName + "\" must be a non-empty text");
    return it->get<std::string>();
}

// A list may be left out, but one that is present must be an array; even null is refused. The
// result is a copy, independent of the seed document.
TJson ArrayOrEmpty(const TJson& aObject, const char* aName, const std::string& aWhere) {
    auto it = aObject.find(aName);
    if (it == aObject.end()) return TJson::array();
    if (!it->is_array()) throw std::runtime_error(aWhere + ": \"" + aName + "\" must be an array");
    return *it;
}

} // namespace

const std::string& DemoSeedText() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. It is still plain text: it has to go through TJson::parse before ParseSeed can take
    // it.
    static const std::string text = DemoSeed;
    return text;
}

std::vector<TSimRestaurant> ParseSeed(const TJson& aSeed) {
    // contains has to come before the index, because reading a missing key of a const JSON object
    // with [] is undefined behaviour.
    if (!aSeed.is_object() || !aSeed.contains("restaurants") || !aSeed["restaurants"].is_array() ||
        aSeed["restaurants"].empty())
        throw std::runtime_error("the seed needs a non-empty array \"restaurants\"");
    std::vector<TSimRestaurant> result;
    for (const auto& entry : aSeed["restaurants"]) {
        // Counts from 1 for the messages: while the second entry is read, result holds one
        // restaurant, so its errors say "restaurant 2".
        std::string where = "restaurant " + std::to_string(result.size() + 1);
        if (!entry.is_object()) throw std::runtime_error(where + " is not an object");
        TSimRestaurant r;
        if (!entry.contains("restaurant") || !entry["restaurant"].is_object())
            throw std::runtime_error(where + ": \"restaurant\" must be an object");
        // The whole object is kept, including members this function does not check, such as "vat"
        // or "tables_map".
        r.Restaurant = entry["restaurant"];
        r.Hash = RequiredText(r.Restaurant, "restaurant_hash", where);
        // Each hash must be unique in the seed. The later entry is the one reported: with hashes
        // "a", "b", "a" the message names restaurant 3.
        for (const auto& other : result)
            if (other.Hash == r.Hash) throw std::runtime_error(where + ": restaurant_hash used twice");
        // A missing "accounts" gives an empty array here, so it fails at the same check below as
        // an empty one.
        for (const auto& a : ArrayOrEmpty(entry, "accounts", where)) {
            if (!a.is_object()) throw std::runtime_error(where + ": an account is not an object");
            TSimAccount account;
            account.Login = RequiredText(a, "login", where + " account");
            account.AppKey = RequiredText(a, "app_key", where + " account");
            // Devices are optional, and an account without them gets an empty list. A single entry
            // that is not a text rejects the whole seed.
            for (const auto& d : ArrayOrEmpty(a, "devices", where + " account")) {
                if (!d.is_string()) throw std::runtime_error(where + ": device identifiers are texts");
                account.Devices.push_back(d.get<std::string>());
            }
            r.Accounts.push_back(std::move(account));
        }
        if (r.Accounts.empty())
            throw std::runtime_error(where + ": \"accounts\" must name at least one account");
        // These four may be missing and then become empty arrays, so later code can rely on
        // finding an array. What the entries contain is not checked here.
        r.Currencies = ArrayOrEmpty(entry, "currencies", where);
        r.Users = ArrayOrEmpty(entry, "users", where);
        r.Categories = ArrayOrEmpty(entry, "categories", where);
        r.Products = ArrayOrEmpty(entry, "products", where);
        // Only a missing "stock" turns into an empty object; an explicit null is copied and then
        // refused by the next line.
        r.Stock = entry.contains("stock") ? entry["stock"] : TJson::object();
        if (!r.Stock.is_object()) throw std::runtime_error(where + ": \"stock\" must be an object");
        // Each quantity must be a JSON number: 120 and 12.5 pass, the text "120" does not. The ids
        // are not compared with the products.
        for (const auto& [id, quantity] : r.Stock.items())
            if (!quantity.is_number())
                throw std::runtime_error(where + ": stock of " + id + " is not a number");
        // Added only after every check of the entry has passed; this also moves on the number used
        // in messages and makes the hash visible to the duplicate check.
        result.push_back(std::move(r));
    }
    return result;
}

namespace {

// Answers a pointer into aObject, good only while that object lives unchanged, or nullptr when the
// member is missing. A member whose value is null counts as present, so callers still have to
// check the type.
const TJson* Member(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

// An "eet" that is missing or not an object gives nullptr, which leaves the callers with the flat
// members alone.
const TJson* EETObject(const TJson& aRestaurant) {
    const TJson* eet = Member(aRestaurant, "eet");
    return eet && eet->is_object() ? eet : nullptr;
}

} // namespace

// The setting can stand flat as "eet_enabled" or nested as "enabled" inside "eet", and the nested
// one wins when both exist: "eet_enabled": true with "eet": {"enabled": false} gives false. An
// "eet" object without "enabled" leaves the flat value in force.
bool RestaurantEETEnabled(const TJson& aRestaurant) {
    const TJson* flat = Member(aRestaurant, "eet_enabled");
    // Comparing with a JSON true accepts the boolean alone: 1, "1" and "true" count as off. The
    // comparison does not throw on another type, as get<bool> would.
    bool enabled = flat && *flat == TJson(true);
    if (const TJson* eet = EETObject(aRestaurant))
        if (const TJson* e = Member(*eet, "enabled")) enabled = *e == TJson(true);
    return enabled;
}

std::string RestaurantEETHash(const TJson& aRestaurant) {
    // With EET off the answer is empty even if a hash is present, so an empty result does not show
    // that the hash is missing.
    if (!RestaurantEETEnabled(aRestaurant)) return {};
    // Takes a null pointer as well as a value of another type, and gives an empty text for both
    // instead of throwing.
    auto text = [](const TJson* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };
    std::string hash = text(Member(aRestaurant, "eet_hash"));
    // The nested "hash" replaces the flat "eet_hash" whenever it is present, even if it is not a
    // text: with EET on, "eet_hash": "a" and "eet": {"hash": 5} give an empty result, not "a".
    if (const TJson* eet = EETObject(aRestaurant))
        if (Member(*eet, "hash")) hash = text(Member(*eet, "hash"));
    return hash;
}

} // namespace cloudsim
