/*
 * Checks how a restaurant's JSON is read into TDataRestaurant, how the same data is written as a
 * member of an API response, and how a token list holds its entries by device. The reading tests
 * start from one small valid object and drop a member or lay extra members over it, so a case
 * states just its difference. Flat members and nested objects can carry the same data, and much of
 * the checking is about which of them wins. The tests share no state and can run in any order.
 */
#include "base/ServerApiResponse.h"
#include "base/ServerLog.h"
#include "store/RestaurantClasses.h"
#include "store/TokensClasses.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// The smallest object that Assign accepts: RequiredMembers shows that dropping any one of the
// eight members makes it fail. The currency id is text here and is read as the number 2.
TJson Base() {
    return TJson::parse(R"({"restaurant_hash":"h1","name":"U Lípy","city":"Brno","street":"Nová 1","phone":"1",)"
                        R"("www":"w","zip":"60200","default_currency_id":"2"})");
}

// The overlay is shallow: a member of aExtra replaces the whole member of that name, and nested
// objects are not merged. aExtra must be the text of a JSON object, as parse throws on malformed
// text.
TJson With(const char* aExtra) {
    TJson j = Base();
    TJson extra = TJson::parse(aExtra);
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
}

}  // namespace

TEST(RestaurantJson, RequiredMembers) {
    for (const char* missing : {"restaurant_hash", "name", "city", "street", "phone", "www", "zip", "default_currency_id"}) {
        TJson j = Base();
        j.erase(missing);
        TDataRestaurant r;
        // A value set beforehand makes the reset visible: after a failed Assign the object holds
        // defaults, neither the old name nor a half-read mixture.
        r.Name = "old";
        EXPECT_FALSE(r.Assign(j)) << missing;
        EXPECT_EQ(r.Name, "") << missing;
        EXPECT_EQ(r.VatFull, 21) << missing;
    }
    TDataRestaurant r;
    ASSERT_TRUE(r.Assign(Base()));
    EXPECT_EQ(r.Hash, "h1");
    EXPECT_EQ(r.Name, "U Lípy");
    EXPECT_EQ(r.DefaultCurrencyID, 2);
}

TEST(RestaurantJson, Rates) {
    struct Case {
        const char* Extra;
        bool Ok;
        // The fractional rates used here (21.5, 14.5, 9.5) are exact in binary, so comparing them
        // with EXPECT_EQ is sound. A rate such as 0.1 would depend on how it was parsed.
        long double Full, Reduced, Reduced2, Reduced3, None;
    } cases[] = {
        {"{}", true, 21, 15, 10, 12, 0},
        {R"({"vat_full":"21,5","vat_reduced":14.5,"vat_none":"0"})", true, 21.5L, 14.5L, 10, 12, 0},
        {R"({"vat":{"FULL":"abc","REDUCED":"12","REDUCED3":"9,5"}})", true, 21, 12, 10, 9.5L, 0},
        {R"({"vat_full":"20","vat":{"FULL":"abc"}})", true, 20, 15, 10, 12, 0},
        {R"({"vat_full":"x"})", false, 21, 15, 10, 12, 0},
    };
    // A bad flat rate fails the whole Assign, while a bad nested one is skipped. In the fourth row
    // the flat "20" is kept because the nested "abc" is no number; in the third the default 21
    // stays for the same reason. A decimal comma is read like a point.
    for (const auto& c : cases) {
        TDataRestaurant r;
        EXPECT_EQ(r.Assign(With(c.Extra)), c.Ok) << c.Extra;
        EXPECT_EQ(r.VatFull, c.Full) << c.Extra;
        EXPECT_EQ(r.VatReduced, c.Reduced) << c.Extra;
        EXPECT_EQ(r.VatReduced2, c.Reduced2) << c.Extra;
        EXPECT_EQ(r.VatReduced3, c.Reduced3) << c.Extra;
        EXPECT_EQ(r.VatNone, c.None) << c.Extra;
    }
}

TEST(RestaurantJson, InvoicesEetAndVersions) {
    TDataRestaurant r;
    ASSERT_TRUE(r.Assign(With(R"({"invoices_ico":"1","invoices_is_payer":"1",)"
                              R"("invoices":{"dic":"CZ1","is_vat_payer":false,"invoices_name":"Firma"},)"
                              R"("eet_enabled":true,"eet_hash":"e1","eet_valid_to":"2030-01-02 03:04:05",)"
                              R"("eet_id_provoz":"11","eet_id_pokl":"x","version_bar":"1","version_server":"2"})")));
    // The nested object is applied over the flat members: is_vat_payer false beats the flat "1",
    // while IC stays "1" because the nested object does not mention it.
    EXPECT_EQ(r.Invoices.IC, "1");
    EXPECT_EQ(r.Invoices.DIC, "CZ1");
    EXPECT_FALSE(r.Invoices.IsPayer);
    EXPECT_EQ(r.Invoices.Name, "Firma");
    EXPECT_TRUE(r.EET.Enabled);
    EXPECT_EQ(r.EET.Hash, "e1");
    EXPECT_EQ(DateTimeToISOStr(r.EET.ValidTo), "2030-01-02 03:04:05");
    EXPECT_EQ(r.EET.IDProvoz, 11);
    // Unlike a bad vat_full, an id that is not a number does not fail Assign; it reads as 0.
    EXPECT_EQ(r.EET.IDPokl, 0);
    EXPECT_EQ(r.SoftwareVersions.bar, "1");
    EXPECT_EQ(r.SoftwareVersions.server, "2");

    // "eet" switched off clears what the flat members set.
    ASSERT_TRUE(r.Assign(With(R"({"eet_enabled":true,"eet_hash":"e1","eet_id_provoz":"11",)"
                              R"("eet":{"enabled":false,"hash":"e2"}})")));
    EXPECT_FALSE(r.EET.Enabled);
    EXPECT_EQ(r.EET.Hash, "");
    EXPECT_EQ(r.EET.IDProvoz, 0);

    ASSERT_TRUE(r.Assign(With(R"({"version_bar":"1","software_versions":{"bar":"7","server":"8"}})")));
    EXPECT_EQ(r.SoftwareVersions.bar, "7");
    EXPECT_EQ(r.SoftwareVersions.server, "8");
    // The nested object must be complete: without "server" the whole Assign fails.
    EXPECT_FALSE(r.Assign(With(R"({"software_versions":{"bar":"7"}})")));
}

TEST(RestaurantJson, TableMap) {
    TDataRestaurant r;
    ASSERT_TRUE(r.Assign(With(R"({"rest_map":{"a":{"id":1,"x":2},"b":{"id":2}}})")));
    // A map given as an object is stored as the array of its values; the keys "a" and "b" are
    // dropped.
    EXPECT_EQ(r.Map, R"([{"id":1,"x":2},{"id":2}])");

    TDataRestaurant t;
    ASSERT_TRUE(t.Assign(With(R"({"tables_map":[{"id":5}]})")));
    EXPECT_EQ(t.Map, R"([{"id":5}])");

    TDataRestaurant bad;
    EXPECT_FALSE(bad.Assign(With(R"({"rest_map":[1,2]})")));
    EXPECT_FALSE(bad.Assign(With(R"({"rest_map":{"a":"{'x':"}})")));
}

TEST(RestaurantMember, ExactFormForTerminals) {
    TDataRestaurant r;
    ASSERT_TRUE(r.Assign(With(R"({"vat":{"FULL":"21,5"},"eet_id_pokl":"3","tables_map":[{"id":5}]})")));
    TServerAPIResponse response;
    response.Add(r);
    // The whole text is compared, so member order and value types count too: rates are text with a
    // decimal comma, eet_enabled is a real boolean but invoices_is_payer is "0", and the empty
    // date has no seconds.
    EXPECT_EQ(response.ToString(),
              R"({"restaurant":{"restaurant_hash":"h1","name":"U Lípy","city":"Brno","street":"Nová 1","phone":"1",)"
              R"("www":"w","zip":"60200","default_currency_id":"2","vat_full":"21,5","vat_reduced":"15",)"
              R"("vat_reduced2":"10","vat_reduced3":"12","vat_none":"0","invoices_ico":"","invoices_dic":"",)"
              R"("invoices_is_payer":"0","invoices_name":"","eet_enabled":false,"eet_hash":"",)"
              R"("eet_valid_to":"0000-00-00 00:00","eet_id_provoz":"0","eet_id_pokl":"3","version_bar":"",)"
              R"("version_server":"","tables_map":[{"id":5}]}})");
    // A map that does not parse is left out of the response, and the other members can still be
    // sent.
    r.Map = "not json";
    TServerAPIResponse without;
    without.Add(r);
    EXPECT_FALSE(without.GetJsonObject()["restaurant"].contains("tables_map"));
}

TEST(TokenList, OneEntryPerDeviceAndExpiry) {
    TListTokens tokens;
    tokens.AddToken("d1", "a", Now() + 1);
    tokens.AddToken("d1", "b", Now() + 1);
    tokens.AddToken("d2", "c", Now() + 1);
    tokens.AddToken("d1", "e", Now() + 1);
    EXPECT_EQ(tokens.Count(), 2u);
    EXPECT_EQ(tokens.GetToken("d1"), "e");
    // An entry whose expiry has passed reads as no token, although the same text "c" was valid
    // before.
    tokens.AddToken("d2", "c", Now() - SecondsSpan(1));
    EXPECT_EQ(tokens.GetToken("d2"), "");
    // An empty token also replaces the earlier one, so "e" is gone for d1.
    tokens.AddToken("d1", "", 0);
    EXPECT_EQ(tokens.GetToken("d1"), "");
}
