#include "store/ClientsClasses.h"

#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/Masking.h"
#include "base/OnlineState.h"
#include "base/Paths.h"
#include "base/Regional.h"
#include "base/ServerLog.h"
#include "store/DataFolder.h"
#include "store/RestaurantScope.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

namespace {

const char* const ClientSelect =
    "SELECT * FROM `clients` WHERE `api_login` = ? AND `api_app_key` = ? AND `device_id` = ?";

TSQLParams CredentialParams(const std::string& aLogin, const std::string& aKey, const std::string& aDevice) {
    return {UpdateStringToSQL(aLogin), AppKeyDigest(aKey), UpdateStringToSQL(aDevice)};
}

// The key of a stored terminal is kept masked in the logs, one per login and device; keys that
// terminals merely send are masked by their member name and not kept.
void KeepKeyMasked(const std::string& aLogin, const std::string& aDevice, const std::string& aKey) {
    RegisterSecret("key of terminal " + aLogin + "\n" + aDevice, aKey);
}

}  // namespace

std::string AppKeyDigest(const std::string& aApiAppKey) {
    // Every request of a terminal carries its key: each thread keeps the digests of the keys it saw
    // (forgetting them all once there are too many).
    constexpr size_t KeptDigests = 256;
    thread_local std::unordered_map<std::string, std::string> digests;
    if (auto kept = digests.find(aApiAppKey); kept != digests.end()) return kept->second;
    const std::string text = UpdateStringToSQL(aApiAppKey);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    if (digests.size() >= KeptDigests) digests.clear();
    digests.emplace(aApiAppKey, out);
    return out;
}

TClient::TClient() { TableName = "clients"; }
TClient::~TClient() = default;

TDataRestaurant& TClient::Restaurant() {
    if (!fRestaurant) fRestaurant = std::make_unique<TDataRestaurant>();
    return *fRestaurant;
}

const TDataRestaurant& TClient::Restaurant() const {
    if (!fRestaurant) fRestaurant = std::make_unique<TDataRestaurant>();
    return *fRestaurant;
}

void TClient::Assign(const TData& aData) {
    TData::Assign(aData);
    if (const auto* other = dynamic_cast<const TClient*>(&aData)) {
        IPAddress = other->IPAddress;
        HostName = other->HostName;
        ApiLogin = other->ApiLogin;
        ApiAppKey = other->ApiAppKey;
        DeviceID = other->DeviceID;
        ApplicationType = other->ApplicationType;
        AppVer = other->AppVer;
        Restaurant().Assign(static_cast<const TBaseDataRestaurant&>(other->Restaurant()));
    }
}

void TClient::Assign(const TTerminalCredentials& aCredentials) {
    ApiLogin = aCredentials.ApiLogin;
    ApiAppKey = aCredentials.ApiAppKey;
    DeviceID = aCredentials.DeviceID;
    ApplicationType = aCredentials.ApplicationType;
    AppVer = aCredentials.AppVer;
    Exists = !ApiLogin.empty();
}

void TClient::Assign(const TJson& aJsonObject) { Assign(TTerminalCredentials::Read(aJsonObject)); }

void TClient::Assign(const std::string& aJsonString) {
    TJson json = TJson::parse(aJsonString, nullptr, false);
    Assign(json.is_object() ? json : TJson::object());
}

void TClient::GetDataOfRow(const TDataSet& aDataResult) {
    TData::GetDataOfRow(aDataResult);
    try {
        ApiLogin = TextN(aDataResult.FieldByName("api_login").AsString(), 255);
        // The row holds the key's digest; the record keeps the key the terminal sent.
        aDataResult.FieldByName("api_app_key");
        DeviceID = TextN(aDataResult.FieldByName("device_id").AsString(), 255);
        Restaurant().GetDataOfRow(aDataResult);
    } catch (const std::exception&) {
        ClearData();
    }
}

void TClient::GetData(const std::string& aApiLogin, const std::string& aApiAppKey, const std::string& aDeviceID) {
    TData::GetData(ClientSelect, CredentialParams(aApiLogin, aApiAppKey, aDeviceID));
    if (Exists) KeepKeyMasked(aApiLogin, aDeviceID, aApiAppKey);
}

void TClient::GetDataFromDB() {
    Exists = false;
    GetData(ApiLogin, ApiAppKey, DeviceID);
    if (Exists || IsOnline()) return;

    const std::string folder = GetDataFolder();
    for (const std::string& name : GetFiles(folder, "*.db")) {
        const std::string hash = name.substr(0, name.size() - 3);
        if (!IsValidDatabaseHash(hash)) continue;
        // A separate connection: the shared one keeps its database meanwhile.
        TMyConnection other;
        other.SetDatabaseHash(hash);
        try {
            auto rows = other.Query(ClientSelect, CredentialParams(ApiLogin, ApiAppKey, DeviceID));
            if (rows->Eof()) continue;
            GetDataOfRow(*rows);
            KeepKeyMasked(ApiLogin, DeviceID, ApiAppKey);
        } catch (const std::exception&) {
            continue;
        }
        // The rest of this unit of work serves the restaurant that knows the terminal.
        if (TRestaurantScope* scope = TRestaurantScope::Current()) scope->Switch(hash);
        return;
    }
}

bool TClient::IsValid() const {
    std::string type = ApplicationType;
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    bool wellFormed = !ApiLogin.empty() && !ApiAppKey.empty() && !DeviceID.empty() && type == "BAR";
    return IsOnline() ? wellFormed : wellFormed && Exists;
}

bool TClient::Save() {
    TClient stored;
    stored.GetData(ApiLogin, ApiAppKey, DeviceID);
    const TDataRestaurant& r = Restaurant();
    TSQLParams params = {
        UpdateStringToSQL(ApiLogin),
        AppKeyDigest(ApiAppKey),
        UpdateStringToSQL(DeviceID),
        UpdateStringToSQL(r.Hash),
        UpdateStringToSQL(r.Name),
        UpdateStringToSQL(r.City),
        UpdateStringToSQL(r.Street),
        UpdateStringToSQL(r.Phone),
        UpdateStringToSQL(r.WWW),
        UpdateStringToSQL(r.Zip),
        r.DefaultCurrencyID,
        FloatToSaveStr(r.VatFull),
        FloatToSaveStr(r.VatReduced),
        FloatToSaveStr(r.VatReduced2),
        FloatToSaveStr(r.VatReduced3),
        FloatToSaveStr(r.VatNone),
        UpdateStringToSQL(r.Invoices.IC),
        UpdateStringToSQL(r.Invoices.DIC),
        BooleanToStrInt(r.Invoices.IsPayer),
        UpdateStringToSQL(r.Invoices.Name),
        BooleanToStrInt(r.EET.Enabled),
        UpdateStringToSQL(r.EET.Hash),
        DateTimeToISOStr(r.EET.ValidTo),
        r.EET.IDProvoz,
        r.EET.IDPokl,
        UpdateStringToSQL(r.SoftwareVersions.server),
        UpdateStringToSQL(r.SoftwareVersions.bar),
        r.Map,  // JSON text: kept as it is, so that it still parses when read back
    };
    static const char* const Columns[] = {
        "api_login", "api_app_key", "device_id", "hash", "restaurant", "city", "street", "phone", "www", "zip",
        "default_currency_id", "vat_full", "vat_reduced", "vat_reduced2", "vat_reduced3", "vat_none", "ic", "dic",
        "is_payer", "invoices_name", "eet_enabled", "eet_hash", "eet_valid_to", "eet_id_provoz", "eet_id_pokl",
        "version_server", "version_bar", "tables_map"};
    TMyConnection* db = GetConnection();
    if (!db) return false;
    std::string sql;
    if (stored.Exists) {
        sql = "UPDATE `clients` SET ";
        for (size_t i = 0; i < std::size(Columns); ++i) sql += std::string(i ? ", `" : "`") + Columns[i] + "` = ?";
        sql += " WHERE `id` = ?";
        params.emplace_back(stored.ID);
        return db->Execute(sql, params);  // the stored key is kept masked since GetData found it
    }
    sql = "INSERT INTO `clients` (";
    std::string marks;
    for (size_t i = 0; i < std::size(Columns); ++i) {
        sql += std::string(i ? ", `" : "`") + Columns[i] + "`";
        marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    long long id = db->ExecuteInsert(sql, params);
    if (id > 0) {
        ID = static_cast<int>(id);
        KeepKeyMasked(ApiLogin, DeviceID, ApiAppKey);
    }
    return id > 0;
}

void StoreCloudRestaurant(const std::string& aApiLogin, const std::string& aApiAppKey, const std::string& aDeviceID,
                          const TBaseDataRestaurant& aRestaurant) {
    if (!IsValidDatabaseHash(aRestaurant.Hash)) return;
    std::error_code ec;
    if (!std::filesystem::exists(JoinPath(GetDataFolder(), aRestaurant.Hash + ".db"), ec)) return;
    TRestaurantScope scope(aRestaurant.Hash);
    TClient client;
    client.GetData(aApiLogin, aApiAppKey, aDeviceID);
    if (!client.Exists) return;
    client.ApiAppKey = aApiAppKey;
    client.Restaurant().Assign(aRestaurant);
    if (client.Save()) LoadRestaurant(aApiAppKey, true);
}
