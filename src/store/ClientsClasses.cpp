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
#include "store/RecordColumns.h"
#include "store/RestaurantScope.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unordered_map>

namespace {

// One `clients` row as two records keep it: the terminal's credentials and its copy of the restaurant.
struct TClientRow {
    TClient* Terminal = nullptr;
    TBaseDataRestaurant* Restaurant = nullptr;
};

// The application key's column holds the key's digest: a row read only requires the column, the
// record keeps the key the terminal sent.
struct KeyDigest {
    static void Read(std::string&, const TField&) {}
    static TSQLParam Bind(const std::string& aApiAppKey) { return AppKeyDigest(aApiAppKey); }
};

// The `clients` table: the terminal's own columns first (TerminalColumns of them), then the
// restaurant's. A row read takes the terminal's all or nothing and the restaurant's as far as they
// read: a column missing or a value that does not read ends it, the fields from there on keep what
// they held.
constexpr size_t TerminalColumns = 3;

const TRecordColumns<TClientRow>& ClientsColumns() {
    using namespace ColumnKind;
    using R = TBaseDataRestaurant;
    constexpr auto Terminal = &TClientRow::Terminal;
    constexpr auto Restaurant = &TClientRow::Restaurant;
    static const TRecordColumns<TClientRow> columns("clients", {
        ColumnAt<TextOf<255>, Terminal, &TClient::ApiLogin>("api_login"),
        ColumnAt<KeyDigest, Terminal, &TClient::ApiAppKey>("api_app_key"),
        ColumnAt<TextOf<255>, Terminal, &TClient::DeviceID>("device_id"),
        ColumnAt<TextOf<255>, Restaurant, &R::Hash>("hash"),
        ColumnAt<TextOf<100>, Restaurant, &R::Name>("restaurant"),
        ColumnAt<TextOf<100>, Restaurant, &R::City>("city"),
        ColumnAt<TextOf<100>, Restaurant, &R::Street>("street"),
        ColumnAt<TextOf<50>, Restaurant, &R::Phone>("phone"),
        ColumnAt<TextOf<100>, Restaurant, &R::WWW>("www"),
        ColumnAt<TextOf<10>, Restaurant, &R::Zip>("zip"),
        ColumnAt<Restaurant, &R::DefaultCurrencyID>("default_currency_id"),
        ColumnAt<Restaurant, &R::VatFull>("vat_full"),
        ColumnAt<Restaurant, &R::VatReduced>("vat_reduced"),
        ColumnAt<Restaurant, &R::VatReduced2>("vat_reduced2"),
        ColumnAt<Restaurant, &R::VatReduced3>("vat_reduced3"),
        ColumnAt<Restaurant, &R::VatNone>("vat_none"),
        ColumnAt<TextOf<20>, Restaurant, &R::Invoices, &R::TInvoices::IC>("ic"),
        ColumnAt<TextOf<50>, Restaurant, &R::Invoices, &R::TInvoices::DIC>("dic"),
        ColumnAt<Restaurant, &R::Invoices, &R::TInvoices::IsPayer>("is_payer"),
        ColumnAt<TextOf<100>, Restaurant, &R::Invoices, &R::TInvoices::Name>("invoices_name"),
        ColumnAt<Restaurant, &R::EET, &R::TEET::Enabled>("eet_enabled"),
        ColumnAt<TextOf<100>, Restaurant, &R::EET, &R::TEET::Hash>("eet_hash"),
        ColumnAt<Restaurant, &R::EET, &R::TEET::ValidTo>("eet_valid_to"),
        ColumnAt<Restaurant, &R::EET, &R::TEET::IDProvoz>("eet_id_provoz"),
        ColumnAt<Restaurant, &R::EET, &R::TEET::IDPokl>("eet_id_pokl"),
        ColumnAt<TextOf<16>, Restaurant, &R::SoftwareVersions, &R::TSoftwareVersions::server>("version_server"),
        ColumnAt<TextOf<16>, Restaurant, &R::SoftwareVersions, &R::TSoftwareVersions::bar>("version_bar"),
        ColumnAt<AsIs, Restaurant, &R::Map>("tables_map"),  // JSON text: kept as it is, so that it still parses
    });
    return columns;
}

void ReadRestaurantColumns(TClientRow& aFields, const TDataSet& aRow) {
    try {
        ClientsColumns().Read(aFields, aRow, TerminalColumns);
    } catch (...) {
    }
}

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

TClient::TClient() { TableName = ClientsColumns().Table(); }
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
    TClientRow fields{this, &Restaurant()};
    try {
        ClientsColumns().Read(fields, aDataResult, 0, TerminalColumns);
    } catch (const std::exception&) {
        ClearData();
        return;
    }
    ReadRestaurantColumns(fields, aDataResult);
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
    TMyConnection* db = GetConnection();
    if (!db) return false;
    const TClientRow fields{this, &Restaurant()};
    // An update keeps the stored key masked since GetData found it.
    if (stored.Exists) return ClientsColumns().Update(*db, fields, stored.ID);
    const long long id = ClientsColumns().Insert(*db, fields);
    if (id > 0) {
        ID = static_cast<int>(id);
        KeepKeyMasked(ApiLogin, DeviceID, ApiAppKey);
    }
    return id > 0;
}

bool ReadRestaurantOfKey(const std::string& aApiAppKey, TBaseDataRestaurant& aRestaurant) {
    auto rows = Connection().Query("SELECT * FROM `clients` WHERE `api_app_key` = ?", {AppKeyDigest(aApiAppKey)});
    if (rows->Eof()) return false;
    TClientRow fields{nullptr, &aRestaurant};
    ReadRestaurantColumns(fields, *rows);
    return true;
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
