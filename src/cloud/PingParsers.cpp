/*
 * Reads the cloud's answers to the ping and to the token check. Both Execute methods reset their
 * state, parse the body and leave the verdict in Status with the error text and code beside it;
 * they return true whenever they finish, and a body that is not a JSON object raises. The token
 * parser also collects the new token, the server's time and the restaurant, where fallback values
 * are set first and members found in the answer replace them.
 */
#include "cloud/PingParsers.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonText.h"
#include "base/ServerLog.h"
#include "store/DBClasses.h"
#include "store/RestaurantClasses.h"

#include <stdexcept>

namespace {

// The pointer leads into aObject and is valid only as long as that document. A member holding JSON
// null is found too, so callers still test the type.
const TJson* FindMember(const TJson& aObject, const char* aName) {
    auto it = aObject.find(aName);
    return it == aObject.end() ? nullptr : &*it;
}

// The type is tested first because get<bool> raises for other types. The text "true" does not
// count here.
bool IsTrueValue(const TJson& aValue) { return aValue.is_boolean() && aValue.get<bool>(); }

// Text that is not an integer leaves the field as it was, so the caller sets the fallback
// beforehand.
void ReadIntIfInteger(const TJson& aValue, int& aField) {
    std::string text = JsonValueText(aValue);
    if (GetStrIsInt(text)) aField = static_cast<int>(std::stoll(text));
}

TJson ParseObject(const std::string& aText) {
    TJson json = ParseJsonText(aText);  // throws for text that is not JSON
    if (!json.is_object()) throw std::runtime_error("The answer is not a JSON object");
    return json;
}

}  // namespace

bool TProcessorCheckPing::Execute() {
    Status = false;
    // A blank body is treated as a timeout with a code of its own, not as broken JSON, so that
    // CheckOnline has a number to pass on.
    if (Content.find_first_not_of(" \t\r\n") == std::string::npos) {
        ErrorMessage = "Timeout při komunikaci s Quelmar serverem";
        ErrorCode = "1000";
        return true;
    }
    TJson json = ParseObject(Content);
    // The ping accepts the text "true" as well as the boolean; the token check below takes only
    // the boolean.
    if (const TJson* status = FindMember(json, "status"))
        Status = IsTrueValue(*status) || (status->is_string() && status->get<std::string>() == "true");
    if (const TJson* info = FindMember(json, "error_info"); info && info->is_object()) {
        ErrorMessage = TextN(MemberText(*info, "message"), 255);
        ErrorCode = TextN(MemberText(*info, "code"), 255);
    }
    return true;
}

// Defined here, where TDataRestaurant is a complete type, as destroying the unique_ptr requires.
TProcessorCheckToken::TProcessorCheckToken(std::string aContent) : TCloudAnswerParser(std::move(aContent)) {}
TProcessorCheckToken::~TProcessorCheckToken() = default;

// Created at the first request and kept, so references from repeated calls name the same object,
// owned by the parser.
TDataRestaurant& TProcessorCheckToken::GetRestaurant() {
    if (!fRestaurant) fRestaurant = std::make_unique<TDataRestaurant>();
    return *fRestaurant;
}

void TProcessorCheckToken::ReadRestaurant(const TJson& aJson) {
    // The replace handler swaps invalid UTF-8 for a substitute character; the default would raise,
    // and a log line would stop the reading.
    GetFormServerLog().ShowLog("Restaurant JSON Assign: " + aJson.dump(-1, ' ', false, TJson::error_handler_t::replace),
                               LOG_LEVEL_HIGH);
    GetFormServerLog().ShowLog("JSON Restaurant Hash: " + MemberText(aJson, "restaurant_hash"), LOG_LEVEL_HIGH);
    TDataRestaurant& r = GetRestaurant();
    // Runs first, so that the values set explicitly below are the ones that remain.
    r.Assign(aJson);

    r.Hash = TextN(RequiredMemberText(aJson, "restaurant_hash"), 255);
    r.Name = TextN(RequiredMemberText(aJson, "name"), 100);
    r.City = TextN(RequiredMemberText(aJson, "city"), 100);
    r.Street = TextN(RequiredMemberText(aJson, "street"), 100);
    r.Phone = TextN(RequiredMemberText(aJson, "phone"), 50);
    r.WWW = TextN(RequiredMemberText(aJson, "www"), 100);
    r.Zip = TextN(RequiredMemberText(aJson, "zip"), 10);
    std::string currency = RequiredMemberText(aJson, "default_currency_id");
    r.DefaultCurrencyID = GetStrIsInt(currency) ? static_cast<int>(std::stoll(currency)) : 0;

    // Zeroed before reading, so a rate that is missing or not a number ends as 0: with only "FULL"
    // at 21, VatFull is 21 and the other four are 0.
    r.VatFull = r.VatReduced = r.VatReduced2 = r.VatReduced3 = r.VatNone = 0;
    if (const TJson* vat = FindMember(aJson, "vat"); vat && vat->is_object()) {
        auto rate = [vat](const char* aName, long double& aRate) {
            if (const TJson* v = FindMember(*vat, aName)) {
                std::string text = JsonValueText(*v);
                if (GetStrIsFloat(text)) aRate = MyStrToFloat(text);
            }
        };
        rate("FULL", r.VatFull);
        rate("REDUCED", r.VatReduced);
        rate("REDUCED2", r.VatReduced2);
        rate("REDUCED3", r.VatReduced3);
        rate("NONE", r.VatNone);
    }

    // These two become empty when the answer lacks them; IsPayer and Name are not reset here and
    // keep what they held.
    r.Invoices.IC.clear();
    r.Invoices.DIC.clear();
    if (const TJson* inv = FindMember(aJson, "invoices"); inv && inv->is_object()) {
        if (const TJson* v = FindMember(*inv, "ico")) r.Invoices.IC = TextN(JsonValueText(*v), 20);
        if (const TJson* v = FindMember(*inv, "dic")) r.Invoices.DIC = TextN(JsonValueText(*v), 50);
        if (const TJson* v = FindMember(*inv, "is_vat_payer")) r.Invoices.IsPayer = IsTrueValue(*v) || JsonValueText(*v) == "1";
        if (const TJson* v = FindMember(*inv, "name")) r.Invoices.Name = TextN(JsonValueText(*v), 100);
    }

    // The flat eet_ members are read first and the nested "eet" object then overrides them member
    // by member. With eet_id_pokl 3 and a nested object holding enabled true and id_provoz 11,
    // IDPokl stays 3 and IDProvoz becomes 11. Without a nested "enabled", the flat flag decides.
    r.EET = TBaseDataRestaurant::TEET();
    if (const TJson* v = FindMember(aJson, "eet_enabled")) r.EET.Enabled = IsTrueValue(*v);
    if (const TJson* v = FindMember(aJson, "eet_hash")) r.EET.Hash = TextN(JsonValueText(*v), 100);
    if (const TJson* v = FindMember(aJson, "eet_valid_to")) r.EET.ValidTo = ISOStrToDateTime(JsonValueText(*v));
    if (const TJson* v = FindMember(aJson, "eet_id_provoz")) ReadIntIfInteger(*v, r.EET.IDProvoz);
    if (const TJson* v = FindMember(aJson, "eet_id_pokl")) ReadIntIfInteger(*v, r.EET.IDPokl);
    if (const TJson* eet = FindMember(aJson, "eet"); eet && eet->is_object()) {
        if (const TJson* v = FindMember(*eet, "enabled")) r.EET.Enabled = IsTrueValue(*v);
        if (r.EET.Enabled) {
            if (const TJson* v = FindMember(*eet, "hash")) r.EET.Hash = TextN(JsonValueText(*v), 100);
            if (const TJson* v = FindMember(*eet, "valid_to")) r.EET.ValidTo = ISOStrToDateTime(JsonValueText(*v));
            if (const TJson* v = FindMember(*eet, "id_provoz")) ReadIntIfInteger(*v, r.EET.IDProvoz);
            if (const TJson* v = FindMember(*eet, "id_pokl")) ReadIntIfInteger(*v, r.EET.IDPokl);
        } else {
            // A nested object that leaves EET disabled also wipes what the flat members supplied.
            r.EET.Hash.clear();
            r.EET.ValidTo = 0;
            r.EET.IDProvoz = 0;
            r.EET.IDPokl = 0;
        }
    }

    r.SoftwareVersions = TBaseDataRestaurant::TSoftwareVersions();
    if (const TJson* v = FindMember(aJson, "version_bar")) r.SoftwareVersions.bar = TextN(JsonValueText(*v), 16);
    if (const TJson* v = FindMember(aJson, "version_server")) r.SoftwareVersions.server = TextN(JsonValueText(*v), 16);
    // The nested form replaces the flat versions only if it has "bar"; "server" is then read from
    // it as well.
    if (const TJson* sv = FindMember(aJson, "software_versions"); sv && sv->is_object() && sv->contains("bar")) {
        r.SoftwareVersions.bar = TextN(RequiredMemberText(*sv, "bar"), 16);
        r.SoftwareVersions.server = TextN(RequiredMemberText(*sv, "server"), 16);
    }
}

bool TProcessorCheckToken::Execute() {
    Status = false;
    // Cleared before parsing, so a body that raises leaves no restaurant or token of an earlier
    // run behind.
    GetRestaurant().ClearData();
    NewToken = TNewToken();

    TJson json = ParseObject(Content);
    const TJson* status = FindMember(json, "status");
    if (!status) throw std::runtime_error("JSON member \"status\" not found");
    Status = IsTrueValue(*status);

    if (const TJson* info = FindMember(json, "error_info"); info && info->is_object()) {
        ErrorMessage = TextN(RequiredMemberText(*info, "message"), 255);
        ErrorCode = TextN(RequiredMemberText(*info, "code"), 255);
    }
    if (const TJson* data = FindMember(json, "data")) {
        // Data that is a list instead of an object carries no restaurant; the cleared one then
        // stays.
        bool emptyList = data->is_array() && data->empty();
        if (!emptyList && data->is_object())
            if (const TJson* restaurant = FindMember(*data, "restaurant"); restaurant && restaurant->is_object())
                ReadRestaurant(*restaurant);
    }
    // Read whatever Status says; CheckToken passes it with the verdict to ApplyTokenRule.
    if (const TJson* token = FindMember(json, "new_token")) ReadNewToken(*token, NewToken);
    ServerDateTime = 0;
    if (const TJson* v = FindMember(json, "server_datetime")) ServerDateTime = ISOStrToDateTime(JsonValueText(*v));
    return true;
}
