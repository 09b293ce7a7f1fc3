#include "api/ServerApi.h"
#include "base/CodePage.h"
#include "base/Conversions.h"
#include "base/DateTime.h"
#include "base/OnlineState.h"
#include "store/ClientsClasses.h"
#include "store/DataFolder.h"
#include "StoreFixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

// The restaurant's fields as text, in the order a `clients` row is read into them.
std::vector<std::string> RestaurantFieldTexts(const TBaseDataRestaurant& r) {
    return {r.Hash, r.Name, r.City, r.Street, r.Phone, r.WWW, r.Zip, std::to_string(r.DefaultCurrencyID),
            FloatToSaveStr(r.VatFull), FloatToSaveStr(r.VatReduced), FloatToSaveStr(r.VatReduced2),
            FloatToSaveStr(r.VatReduced3), FloatToSaveStr(r.VatNone), r.Invoices.IC, r.Invoices.DIC,
            BooleanToStrInt(r.Invoices.IsPayer), r.Invoices.Name, BooleanToStrInt(r.EET.Enabled), r.EET.Hash,
            DateTimeToISOStr(r.EET.ValidTo), std::to_string(r.EET.IDProvoz), std::to_string(r.EET.IDPokl),
            r.SoftwareVersions.bar, r.SoftwareVersions.server, r.Map};
}

// What a row read that stops before its field aStop leaves: the fields before it from aRow, the
// others as aBefore held them.
std::vector<std::string> ReadUpTo(const TBaseDataRestaurant& aRow, const TBaseDataRestaurant& aBefore, size_t aStop) {
    std::vector<std::string> texts = RestaurantFieldTexts(aBefore);
    const std::vector<std::string> row = RestaurantFieldTexts(aRow);
    std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(aStop), texts.begin());
    return texts;
}

// A restaurant whose every field holds a value of its own (aTag makes another set of them).
TBaseDataRestaurant EveryFieldSet(const std::string& aTag, int aNumber, bool aFlag) {
    TBaseDataRestaurant r;
    r.Hash = "hash-" + aTag;
    r.Name = "U \"Lípy\" " + aTag;
    r.City = "Brno " + aTag;
    r.Street = "Husova " + aTag;
    r.Phone = "+420 " + aTag;
    r.WWW = "lipa-" + aTag + ".cz";
    r.Zip = "602 " + aTag;
    r.DefaultCurrencyID = aNumber;
    r.VatFull = aNumber + 0.5L;
    r.VatReduced = aNumber + 0.25L;
    r.VatReduced2 = aNumber + 0.75L;
    r.VatReduced3 = aNumber + 1;
    r.VatNone = aNumber + 2;
    r.Invoices.IC = "ic-" + aTag;
    r.Invoices.DIC = "dic-" + aTag;
    r.Invoices.IsPayer = aFlag;
    r.Invoices.Name = "Lípa " + aTag;
    r.EET.Enabled = !aFlag;
    r.EET.Hash = "eet-" + aTag;
    r.EET.ValidTo = EncodeDate(2027, 3, aNumber) + EncodeTime(5, 6, 7, 0);
    r.EET.IDProvoz = aNumber + 10;
    r.EET.IDPokl = aNumber + 20;
    r.SoftwareVersions.bar = "bar-" + aTag;
    r.SoftwareVersions.server = "srv-" + aTag;
    r.Map = R"([{"id":)" + std::to_string(aNumber) + R"(,"n":"t"}])";
    return r;
}

class ClientTest : public StoreTest {
protected:
    std::unique_ptr<TClient> Terminal(const std::string& aLogin, const std::string& aKey,
                                      const std::string& aDevice, const std::string& aHash) {
        auto c = std::make_unique<TClient>();
        c->ApiLogin = aLogin;
        c->ApiAppKey = aKey;
        c->DeviceID = aDevice;
        c->ApplicationType = "BAR";
        c->Restaurant().Hash = aHash;
        c->Restaurant().Name = "U Lípy";
        c->Restaurant().VatFull = 21.5L;
        return c;
    }
};

}  // namespace

TEST_F(ClientTest, ValidityOnlineAndOffline) {
    struct Case {
        const char* Json;
        bool Online;
        bool Offline;  // with the record found
    } cases[] = {
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"BAR"})", true, true},
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"bar"})", true, true},
        {R"({"api_login":"l","api_app_key":"k","device_id":"d","application_type":"POS"})", false, false},
        {R"({"api_login":"l","api_app_key":"","device_id":"d","application_type":"BAR"})", false, false},
        {R"({"api_app_key":"k","device_id":"d","application_type":"BAR"})", false, false},
    };
    for (const auto& c : cases) {
        TClient client;
        client.Assign(TJson::parse(c.Json));
        SetOnline(true);
        EXPECT_EQ(client.IsValid(), c.Online) << c.Json;
        SetOnline(false);
        client.Exists = false;
        EXPECT_FALSE(client.IsValid()) << c.Json;
        client.Exists = true;
        EXPECT_EQ(client.IsValid(), c.Offline) << c.Json;
    }
}

TEST_F(ClientTest, SaveStoresOneRowPerTerminalAndOnlyTheKeyDigest) {
    TMyConnection& db = OpenNew();
    auto c = Terminal("bar", "app-key-1", "dev-1", db.Hash);
    ASSERT_TRUE(c->Save());
    c->Restaurant().Name = "Nové jméno";
    ASSERT_TRUE(c->Save());  // the same triple: an update

    auto rows = db.Query("SELECT * FROM `clients`");
    ASSERT_FALSE(rows->Eof());
    EXPECT_EQ(rows->FieldByName("restaurant").AsString(), "Nové jméno");
    EXPECT_EQ(rows->FieldByName("api_app_key").AsString(), AppKeyDigest("app-key-1"));
    EXPECT_EQ(rows->FieldByName("vat_full").AsFloat(), 21.5L);
    rows->Next();
    EXPECT_TRUE(rows->Eof());
    rows.reset();

    TClient found;
    found.ApiAppKey = "app-key-1";
    found.GetData("bar", "app-key-1", "dev-1");
    EXPECT_TRUE(found.Exists);
    EXPECT_EQ(found.ApiAppKey, "app-key-1");  // never the digest
    EXPECT_EQ(found.Restaurant().Name, "Nové jméno");
    EXPECT_EQ(found.Restaurant().VatFull, 21.5L);

    TClient wrongKey;
    wrongKey.GetData("bar", "other", "dev-1");
    EXPECT_FALSE(wrongKey.Exists);
}

TEST_F(ClientTest, OfflineSearchFindsTheTerminalInAnotherRestaurantsFile) {
    TMyConnection& db = OpenNew("elsewhere");
    const std::string other = db.Hash;
    ASSERT_TRUE(Terminal("bar", "key-2", "dev-2", other)->Save());
    const std::string current = NewHash("current");
    Select(current);

    // Offline the rest of the unit of work moves to the file that knows the terminal.
    SetOnline(false);
    auto c = Terminal("bar", "key-2", "dev-2", "");
    c->GetDataFromDB();
    EXPECT_TRUE(c->Exists);
    EXPECT_TRUE(c->IsValid());
    EXPECT_EQ(c->Restaurant().Hash, other);
    EXPECT_EQ(Scope->Hash(), other);
    EXPECT_EQ(GetConnection()->Hash, other);

    // Found nowhere: the scope stays.
    Select(current);
    auto nobody = Terminal("bar", "key-x", "dev-x", "");
    nobody->GetDataFromDB();
    EXPECT_FALSE(nobody->Exists);
    EXPECT_EQ(GetConnection()->Hash, current);

    // Online the search stays in the scope's file.
    SetOnline(true);
    auto online = Terminal("bar", "key-2", "dev-2", "");
    online->GetDataFromDB();
    EXPECT_FALSE(online->Exists);
    EXPECT_EQ(GetConnection()->Hash, current);
}

TEST_F(ClientTest, RestaurantLoadsOncePerApplicationKey) {
    TMyConnection& db = OpenNew();
    ASSERT_TRUE(Terminal("bar", "key-3", "dev-3", db.Hash)->Save());
    TDataRestaurant r;
    EXPECT_TRUE(r.GetDataFromClient("key-3"));
    EXPECT_EQ(r.Name, "U Lípy");
    db.Execute("UPDATE `clients` SET `restaurant` = ?", {"Changed"});
    EXPECT_FALSE(r.GetDataFromClient("key-3"));
    EXPECT_EQ(r.Name, "U Lípy");
    EXPECT_TRUE(r.GetDataFromClient("key-unknown"));
    EXPECT_EQ(r.Name, "U Lípy");  // no row: the fields stay
}

TEST_F(ClientTest, RequestsSelectTheirRestaurantFile) {
    const std::string hash = NewHash("bound");
    std::string content;
    std::unique_ptr<TServerAPIResponse> response;
    ServerAPI().ExecuteCommand("127.0.0.1", "", Utf8ToAnsi(R"({"method":"X","hash":")" + hash +
                                                            R"(","api_login":"l","api_app_key":"k9","device_id":"d"})"),
                               content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, hash);
    EXPECT_TRUE(std::filesystem::exists(DatabasePath(hash)));
    Select(hash);
    EXPECT_TRUE(GetConnection()->ExistsField("orders", "pkp"));
    EXPECT_EQ(ServerAPI().LastClient()->ApiAppKey, "k9");
    Scope.reset();

    // "hash":"" keeps the restaurant of the caller's previous request.
    ServerAPI().ExecuteCommand("127.0.0.1", "", R"({"method":"X","hash":""})", content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, hash);
    Select(hash);
    EXPECT_EQ(ServerAPI().LastClient()->ApiAppKey, "");
    Scope.reset();

    // A hash that is no plain file name selects nothing.
    ServerAPI().ExecuteCommand("127.0.0.1", "", R"({"method":"X","hash":"../evil"})", content, response);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->Restaurant, "");
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/../evil.db"));
}

TEST_F(ClientTest, AppKeyDigestIsTheSha256OfTheStoredKeyText) {
    struct Case {
        std::string Key;
        const char* Digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"it\"s", "24ceef1cb6b0cbc0b3321021318245760500d1b1e9411a091929268ad1491c9e"},  // a double quote is stored as a single one
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    // Each key more than once and in turns: a kept digest always belongs to its own key.
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases) EXPECT_EQ(AppKeyDigest(c.Key), c.Digest) << c.Key << " round " << round;
    // Many other keys in between (more than are kept) change nothing.
    for (int i = 0; i < 600; ++i) EXPECT_EQ(AppKeyDigest("k" + std::to_string(i)).size(), 64u);
    for (const Case& c : cases) EXPECT_EQ(AppKeyDigest(c.Key), c.Digest) << c.Key;
    EXPECT_NE(AppKeyDigest("k1"), AppKeyDigest("k2"));
}

// Every `clients` column is written from its own field of the terminal or of its restaurant, by the
// insert and by the update, and read back into it: texts with a double quote keep a single one, the
// key's column holds its digest, a text longer than its field is cut when read.
TEST_F(ClientTest, EveryClientsColumnIsWrittenFromItsFieldAndReadBackIntoIt) {
    TMyConnection& db = OpenNew();
    struct Case {
        TBaseDataRestaurant Restaurant;
        std::map<std::string, std::string> Row;
    } cases[] = {
        {EveryFieldSet("a", 3, true),
         {{"hash", "'hash-a'"}, {"restaurant", "'U ''Lípy'' a'"}, {"city", "'Brno a'"}, {"street", "'Husova a'"},
          {"phone", "'+420 a'"}, {"www", "'lipa-a.cz'"}, {"zip", "'602 a'"}, {"default_currency_id", "3"},
          {"vat_full", "3.5"}, {"vat_reduced", "3.25"}, {"vat_reduced2", "3.75"}, {"vat_reduced3", "4"},
          {"vat_none", "5"}, {"ic", "'ic-a'"}, {"dic", "'dic-a'"}, {"is_payer", "1"}, {"invoices_name", "'Lípa a'"},
          {"eet_enabled", "0"}, {"eet_hash", "'eet-a'"}, {"eet_valid_to", "'2027-03-03 05:06:07'"},
          {"eet_id_provoz", "13"}, {"eet_id_pokl", "'23'"}, {"version_server", "'srv-a'"},
          {"version_bar", "'bar-a'"}, {"tables_map", R"('[{"id":3,"n":"t"}]')"}}},
        {EveryFieldSet("bb-overlong", 4, false),
         {{"hash", "'hash-bb-overlong'"}, {"restaurant", "'U ''Lípy'' bb-overlong'"}, {"city", "'Brno bb-overlong'"},
          {"street", "'Husova bb-overlong'"}, {"phone", "'+420 bb-overlong'"}, {"www", "'lipa-bb-overlong.cz'"},
          {"zip", "'602 bb-overlong'"}, {"default_currency_id", "4"}, {"vat_full", "4.5"}, {"vat_reduced", "4.25"},
          {"vat_reduced2", "4.75"}, {"vat_reduced3", "5"}, {"vat_none", "6"}, {"ic", "'ic-bb-overlong'"},
          {"dic", "'dic-bb-overlong'"}, {"is_payer", "0"}, {"invoices_name", "'Lípa bb-overlong'"},
          {"eet_enabled", "1"}, {"eet_hash", "'eet-bb-overlong'"}, {"eet_valid_to", "'2027-03-04 05:06:07'"},
          {"eet_id_provoz", "14"}, {"eet_id_pokl", "'24'"}, {"version_server", "'srv-bb-overlong'"},
          {"version_bar", "'bar-bb-overlong'"}, {"tables_map", R"('[{"id":4,"n":"t"}]')"}}},
    };
    int id = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.Restaurant.Hash);
        TClient client;
        client.ApiLogin = "login-1";
        client.ApiAppKey = "key-1";
        client.DeviceID = "device-1";
        client.Restaurant().Assign(c.Restaurant);
        ASSERT_TRUE(client.Save());  // the first case inserts the row, the second updates it
        c.Row["api_login"] = "'login-1'";
        c.Row["api_app_key"] = "'" + AppKeyDigest("key-1") + "'";
        c.Row["device_id"] = "'device-1'";
        auto ids = db.Query("SELECT `id` FROM `clients`");
        ASSERT_FALSE(ids->Eof());
        if (id == 0) id = ids->Field(0).AsInteger();
        EXPECT_EQ(ids->Field(0).AsInteger(), id);
        ids->Next();
        EXPECT_TRUE(ids->Eof());
        ids.reset();
        EXPECT_EQ(StoredRow(db, "clients", id), c.Row);

        TClient read;
        read.ApiAppKey = "key-1";
        read.GetData("login-1", "key-1", "device-1");
        EXPECT_TRUE(read.Exists);
        EXPECT_EQ(read.ID, id);
        EXPECT_EQ(read.ApiLogin, "login-1");
        EXPECT_EQ(read.ApiAppKey, "key-1");
        EXPECT_EQ(read.DeviceID, "device-1");
        TBaseDataRestaurant expected = c.Restaurant;
        expected.Name = TextN(UpdateStringToSQL(expected.Name), 100);
        expected.Zip = TextN(expected.Zip, 10);
        expected.SoftwareVersions.bar = TextN(expected.SoftwareVersions.bar, 16);
        expected.SoftwareVersions.server = TextN(expected.SoftwareVersions.server, 16);
        EXPECT_EQ(RestaurantFieldTexts(read.Restaurant()), RestaurantFieldTexts(expected));
    }
}

// A `clients` row with a value that does not read: the restaurant is read up to that column, and its
// fields from there on keep what they held, for the terminal's record and for the restaurant's
// load alike; the terminal is still found.
TEST_F(ClientTest, ADamagedRowReadsTheRestaurantUpToTheColumnThatFails) {
    TMyConnection& db = OpenNew();
    TBaseDataRestaurant stored = EveryFieldSet("row", 3, true);
    stored.Name = "U Lípy";  // no double quote: the row reads back as it was written
    const TBaseDataRestaurant before = EveryFieldSet("before", 9, false);
    struct Case {
        const char* Damage;  // an assignment of the UPDATE that damages the row
        size_t Stop;         // the field where the read stops (RestaurantFieldTexts)
    } cases[] = {
        {"`restaurant` = `restaurant`", 25},  // nothing damaged: every field is read
        {"`default_currency_id` = 'abc'", 7},
        {"`vat_full` = 'x'", 8},
        {"`vat_reduced2` = '1.2.3'", 10},
        {"`eet_valid_to` = 'garbage'", 19},
        {"`eet_id_pokl` = 'x'", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Damage);
        TClient terminal;
        terminal.ApiLogin = "login";
        terminal.ApiAppKey = "key";
        terminal.DeviceID = "device";
        terminal.Restaurant().Assign(stored);
        ASSERT_TRUE(terminal.Save());
        ASSERT_TRUE(db.Execute(std::string("UPDATE `clients` SET ") + c.Damage));
        const std::vector<std::string> expected = ReadUpTo(stored, before, c.Stop);

        TDataRestaurant loaded;
        loaded.Assign(before);
        EXPECT_TRUE(loaded.GetDataFromClient("key"));
        EXPECT_EQ(RestaurantFieldTexts(loaded), expected);

        TClient found;
        found.Restaurant().Assign(before);
        found.GetData("login", "key", "device");
        EXPECT_TRUE(found.Exists);
        EXPECT_GT(found.ID, 0);
        EXPECT_EQ(found.ApiLogin, "login");
        EXPECT_EQ(found.DeviceID, "device");
        EXPECT_EQ(RestaurantFieldTexts(found.Restaurant()), expected);
    }
}

// A row that lacks one of the terminal's own columns is not the terminal's: the record is not found
// (ID 0), what it read before the missing column stays, the rest of it and its restaurant are as
// they were.
TEST_F(ClientTest, ARowWithoutTheKeyColumnLeavesTheTerminalNotFound) {
    OpenNew();
    TClient terminal;
    terminal.ApiLogin = "login";
    terminal.ApiAppKey = "key";
    terminal.DeviceID = "device";
    terminal.Restaurant().Assign(EveryFieldSet("row", 3, true));
    ASSERT_TRUE(terminal.Save());

    const TBaseDataRestaurant before = EveryFieldSet("before", 9, false);
    TClient c;
    c.ApiLogin = "old login";
    c.DeviceID = "old device";
    c.Restaurant().Assign(before);
    c.GetData("SELECT `id`, `api_login`, `device_id`, `hash`, `restaurant` FROM `clients`");
    EXPECT_FALSE(c.Exists);
    EXPECT_EQ(c.ID, 0);
    EXPECT_EQ(c.ApiLogin, "login");
    EXPECT_EQ(c.DeviceID, "old device");
    EXPECT_EQ(RestaurantFieldTexts(c.Restaurant()), RestaurantFieldTexts(before));
}

// A file of an older version whose `clients` table has `eet_enabled` but not the EET columns after
// it (the schema pass adds none of them): its rows read the restaurant up to those columns, and the
// terminal cannot be saved there.
TEST_F(ClientTest, AnOldFileWithoutTheEETColumnsReadsTheRestaurantUpToThem) {
    const std::string hash = NewHash("old");
    std::filesystem::create_directories(DataFolder());
    {
        SQLite::Database old(DatabasePath(hash), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        old.exec(OlderClientsTable);
        SQLite::Statement insert(old, "INSERT INTO clients (api_login, api_app_key, device_id, hash, restaurant, city, "
                                      "street, phone, www, zip, default_currency_id, vat_full, ic, dic, invoices_name, "
                                      "eet_enabled) VALUES ('login', ?, 'device', 'h', 'Stará', 'Brno', 'Husova', "
                                      "'1', 'w', '60200', 7, 19, 'ic', 'dic', 'Stará s.r.o.', 1)");
        insert.bind(1, AppKeyDigest("key"));
        insert.exec();
    }
    Select(hash);
    const TBaseDataRestaurant before = EveryFieldSet("before", 9, false);
    TBaseDataRestaurant row = before;
    row.Hash = "h";
    row.Name = "Stará";
    row.City = "Brno";
    row.Street = "Husova";
    row.Phone = "1";
    row.WWW = "w";
    row.Zip = "60200";
    row.DefaultCurrencyID = 7;
    row.VatFull = 19;
    row.VatReduced = 15;
    row.VatReduced2 = 10;
    row.VatReduced3 = 12;
    row.VatNone = 0;
    row.Invoices.IC = "ic";
    row.Invoices.DIC = "dic";
    row.Invoices.IsPayer = false;  // added by the schema pass with its default
    row.Invoices.Name = "Stará s.r.o.";
    row.EET.Enabled = true;
    const std::vector<std::string> expected = ReadUpTo(row, before, 18);

    TDataRestaurant loaded;
    loaded.Assign(before);
    EXPECT_TRUE(loaded.GetDataFromClient("key"));
    EXPECT_EQ(RestaurantFieldTexts(loaded), expected);

    TClient found;
    found.ApiAppKey = "key";
    found.Restaurant().Assign(before);
    found.GetData("login", "key", "device");
    EXPECT_TRUE(found.Exists);
    EXPECT_EQ(RestaurantFieldTexts(found.Restaurant()), expected);
    EXPECT_FALSE(found.Save());
}
