/*
 * Fills a restaurant record from JSON, either handed in or fetched for an application key.
 * ReadJson works group by group: most groups are first reset, then take the flat members
 * ("eet_hash"), then the nested object ("eet"), whose values therefore win. It throws on input it
 * cannot accept and may leave the record half filled, so the JSON Assign wraps it, logs the
 * failure and clears the record. LastApiAppKey stands outside this data: it remembers which key
 * this object last loaded, and neither clearing nor copying changes it.
 */
#include "store/RestaurantBase.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/ServerLog.h"
#include "store/CatalogueJson.h"
#include "store/ClientsClasses.h"
#include "store/RecordJson.h"

#include <stdexcept>

namespace {

// Gives a pointer into aObject, usable only while that object lives unchanged, or nullptr when the
// name is missing. A member whose value is null still counts as found.
const TJson* Find(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

// A member of another type counts as missing, so "vat": [] is passed over and the flat rates
// stand.
const TJson* FindObject(const TJson& aObject, const char* aName) {
    const TJson* v = Find(aObject, aName);
    return v && v->is_object() ? v : nullptr;
}

// Sets aField from an integer member when its text is an integer.
void ReadInt(const TJson& aObject, const char* aName, int& aField) {
    if (const TJson* v = Find(aObject, aName)) {
        std::string text = JsonValueText(*v);
        if (GetStrIsInt(text)) aField = static_cast<int>(std::stoll(text));
    }
}

// A missing member leaves aField as it was, which lets a nested object replace only the texts it
// carries.
void ReadText(const TJson& aObject, const char* aName, std::string& aField, size_t aCapacity) {
    if (const TJson* v = Find(aObject, aName)) aField = TextN(JsonValueText(*v), aCapacity);
}

// A flat rate member: a decimal number with a point or a comma, anything else fails the reading.
void ReadRate(const TJson& aObject, const char* aName, long double& aRate) {
    // A missing rate keeps the default set before the call.
    if (const TJson* v = Find(aObject, aName)) {
        std::string text = JsonValueText(*v);
        if (!GetStrIsFloat(text)) throw EConvertError("'" + text + "' is not a valid floating point value");
        aRate = MyStrToFloat(text);
    }
}

// A rate inside "vat": taken only when it is a number.
void ReadOptionalRate(const TJson& aObject, const char* aName, long double& aRate) {
    if (const TJson* v = Find(aObject, aName)) {
        std::string text = JsonValueText(*v);
        if (GetStrIsFloat(text)) aRate = MyStrToFloat(text);
    }
}

// Builds the map's JSON array text from the member values; the keys are dropped. Values may be
// objects, or one string holding the entries in single quotes: {"a":"{'id':1},{'id':2}"} becomes
// [{"id":1},{"id":2}]. An empty object gives "[]".
std::string RestMap(const TJson& aRestMap) {
    if (!aRestMap.is_object()) throw std::runtime_error("JSON member \"rest_map\" is not an object");
    std::string joined;
    bool first = true;
    for (const auto& item : aRestMap.items()) {
        if (!first) joined += ",";
        first = false;
        // The replace handler substitutes invalid UTF-8, where the default one would throw.
        joined += item.value().dump(-1, ' ', false, TJson::error_handler_t::replace);
    }
    // dump put quotes around a string value; they must go before parsing, or the array would hold
    // one text instead of the entries. The bounds keep an empty text from being overrun.
    size_t b = 0, e = joined.size();
    while (b < e && joined[b] == '"') ++b;
    while (e > b && joined[e - 1] == '"') --e;
    joined = joined.substr(b, e - b);
    // This runs over the whole text, so an apostrophe inside a value turns into a double quote
    // too.
    for (char& c : joined)
        if (c == '\'') c = '"';
    // With exceptions switched off, a failed parse comes back as a discarded value, tested next.
    TJson map = TJson::parse("[" + joined + "]", nullptr, false);
    if (map.is_discarded()) throw std::runtime_error("The table map is not valid JSON");
    return map.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

}  // namespace

void TBaseDataRestaurant::ClearData() {
    Hash.clear();
    Name.clear();
    City.clear();
    Street.clear();
    Phone.clear();
    WWW.clear();
    Zip.clear();
    DefaultCurrencyID = 0;
    // ReadJson starts from the same five rates; keep both places in step.
    VatFull = 21;
    VatReduced = 15;
    VatReduced2 = 10;
    VatReduced3 = 12;
    VatNone = 0;
    Invoices = TInvoices();
    EET = TEET();
    SoftwareVersions = TSoftwareVersions();
    Map.clear();
}

void TBaseDataRestaurant::Assign(const TBaseDataRestaurant& aData) {
    // The key tells what this object loaded itself. Taking over the source's key would make
    // GetDataFromClient skip or repeat a fetch wrongly.
    std::string last = LastApiAppKey;
    *this = aData;
    LastApiAppKey = last;
}

void TBaseDataRestaurant::ReadJson(const TJson& aJson) {
    if (!aJson.is_object()) throw std::runtime_error("The restaurant is not a JSON object");
    // 1. Identity and address: required.
    Hash = TextN(RequiredMemberText(aJson, "restaurant_hash"), 255);
    Name = TextN(RequiredMemberText(aJson, "name"), 100);
    City = TextN(RequiredMemberText(aJson, "city"), 100);
    Street = TextN(RequiredMemberText(aJson, "street"), 100);
    Phone = TextN(RequiredMemberText(aJson, "phone"), 50);
    WWW = TextN(RequiredMemberText(aJson, "www"), 100);
    Zip = TextN(RequiredMemberText(aJson, "zip"), 10);
    // 2. Default currency: required, taken when an integer.
    DefaultCurrencyID = 0;
    std::string currency = RequiredMemberText(aJson, "default_currency_id");
    // Text that is no integer leaves the 0 set above and does not fail the reading.
    if (GetStrIsInt(currency)) DefaultCurrencyID = static_cast<int>(std::stoll(currency));
    // 3. VAT rates.
    VatFull = 21;
    VatReduced = 15;
    VatReduced2 = 10;
    VatReduced3 = 12;
    VatNone = 0;
    ReadRate(aJson, "vat_full", VatFull);
    ReadRate(aJson, "vat_reduced", VatReduced);
    ReadRate(aJson, "vat_reduced2", VatReduced2);
    ReadRate(aJson, "vat_reduced3", VatReduced3);
    ReadRate(aJson, "vat_none", VatNone);
    // With "vat_full" 21 and "FULL" 20 the rate ends as 20; with "FULL" "x" it stays 21.
    if (const TJson* vat = FindObject(aJson, "vat")) {
        ReadOptionalRate(*vat, "FULL", VatFull);
        ReadOptionalRate(*vat, "REDUCED", VatReduced);
        ReadOptionalRate(*vat, "REDUCED2", VatReduced2);
        ReadOptionalRate(*vat, "REDUCED3", VatReduced3);
        ReadOptionalRate(*vat, "NONE", VatNone);
    }
    // 4. Invoicing.
    Invoices = TInvoices();
    ReadText(aJson, "invoices_ico", Invoices.IC, 20);
    ReadText(aJson, "invoices_dic", Invoices.DIC, 50);
    if (const TJson* v = Find(aJson, "invoices_is_payer")) Invoices.IsPayer = JsonIsTrue(*v);
    ReadText(aJson, "invoices_name", Invoices.Name, 100);
    if (const TJson* inv = FindObject(aJson, "invoices")) {
        ReadText(*inv, "ico", Invoices.IC, 20);
        ReadText(*inv, "dic", Invoices.DIC, 50);
        if (const TJson* v = Find(*inv, "is_vat_payer")) Invoices.IsPayer = JsonIsTrue(*v);
        ReadText(*inv, "invoices_name", Invoices.Name, 100);
    }
    // 5. EET.
    EET = TEET();
    if (const TJson* v = Find(aJson, "eet_enabled")) EET.Enabled = IsJsonTrue(*v);
    ReadText(aJson, "eet_hash", EET.Hash, 100);
    if (const TJson* v = Find(aJson, "eet_valid_to")) EET.ValidTo = ISOStrToDateTime(JsonValueText(*v));
    ReadInt(aJson, "eet_id_provoz", EET.IDProvoz);
    ReadInt(aJson, "eet_id_pokl", EET.IDPokl);
    if (const TJson* eet = FindObject(aJson, "eet")) {
        if (const TJson* v = Find(*eet, "enabled")) EET.Enabled = IsJsonTrue(*v);
        // Without its own "enabled", the nested object relies on the flat "eet_enabled". When the
        // result is off, the details read from flat members are wiped as well.
        if (EET.Enabled) {
            ReadText(*eet, "hash", EET.Hash, 100);
            if (const TJson* v = Find(*eet, "valid_to")) EET.ValidTo = ISOStrToDateTime(JsonValueText(*v));
            ReadInt(*eet, "id_provoz", EET.IDProvoz);
            ReadInt(*eet, "id_pokl", EET.IDPokl);
        } else {
            EET.Hash.clear();
            EET.ValidTo = 0;
            EET.IDProvoz = 0;
            EET.IDPokl = 0;
        }
    }
    // 6. Software versions.
    SoftwareVersions = TSoftwareVersions();
    ReadText(aJson, "version_server", SoftwareVersions.server, 16);
    ReadText(aJson, "version_bar", SoftwareVersions.bar, 16);
    // The nested versions are taken as a pair, and only when "bar" is there; otherwise the flat
    // ones stay.
    if (const TJson* sv = FindObject(aJson, "software_versions"); sv && sv->contains("bar")) {
        SoftwareVersions.bar = TextN(RequiredMemberText(*sv, "bar"), 16);
        SoftwareVersions.server = TextN(RequiredMemberText(*sv, "server"), 16);
    }
    // 7. The table map.
    if (const TJson* restMap = Find(aJson, "rest_map")) {
        Map.clear();
        Map = RestMap(*restMap);
    }
    // RestMap returns at least "[]", so "tables_map" is considered only when "rest_map" is absent
    // and Map is still empty.
    if (Map.empty())
        if (const TJson* tables = Find(aJson, "tables_map"))
            Map = tables->dump(-1, ' ', false, TJson::error_handler_t::replace);
}

bool TBaseDataRestaurant::Assign(const TJson& aJsonObject) {
    try {
        ReadJson(aJsonObject);
        return true;
    } catch (const std::exception& e) {
        LogRejectedJson("Při načtení dat uživatele z JSONu došlo k chybě: ", e, aJsonObject);
        // Drops whatever was read before the failure, so no partial record remains.
        ClearData();
        return false;
    }
}

bool TBaseDataRestaurant::GetDataFromClient(const std::string& aApiAppKey) {
    // False means nothing was loaded: either the key is unchanged or, below, the fetch failed.
    if (aApiAppKey == LastApiAppKey) return false;
    try {
        ReadRestaurantOfKey(aApiAppKey, *this);
        // Set only after the fetch returned without throwing, so a failed key is tried again on
        // the next call.
        LastApiAppKey = aApiAppKey;
        return true;
    } catch (const std::exception& e) {
        LogException("", e);
        return false;
    }
}
