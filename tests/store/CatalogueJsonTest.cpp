// Reading catalogue records from the cloud's and the terminals' JSON.
#include "StoreFixture.h"

#include "base/ServerLog.h"

#include "store/CategoriesClasses.h"
#include "store/CurrenciesClasses.h"
#include "store/ProductsClasses.h"
#include "store/UsersClasses.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Holds the cases that read records purely from JSON. Most build a fresh record, call Assign once
// and then check the fields, the return value and the lines a failure left in the log.
class CatalogueJsonTest : public StoreTest {
protected:
    // The base fixture is set up first, and the log is shown before any record is read. Without
    // that the checks that count log lines would find none, and a check for zero lines would prove
    // nothing.
    void SetUp() override {
        StoreTest::SetUp();
        GetFormServerLog().SetVisible(true);  // the operator log records only while shown
    }
    // Undoes SetUp in reverse order. The log object is reached through a global accessor, so its
    // visibility and pending lines would otherwise carry over into the next test.
    void TearDown() override {
        GetFormServerLog().SetVisible(false);
        GetFormServerLog().ClearPending();
        StoreTest::TearDown();
    }
    static std::string ErrorLog() { return ReadFileText("error.log"); }
};

// Parsing stays outside Assign, so a typing error in a literal shows up as a parse failure and is
// not mistaken for a rejected record.
TJson Json(const char* aText) { return TJson::parse(aText); }

}  // namespace

TEST_F(CatalogueJsonTest, CategoryKeys) {
    TDataCategory c;
    // Mixes the accepted forms: the ID as text, the position as a number, and a nested object
    // under a key no field uses, which must not disturb the rest.
    ASSERT_TRUE(c.Assign(Json(R"({"category_id":"7","name":"Nápoje","color":"#3366CC99887","position":3,
        "description":"Studené i teplé","date_create":"2024-05-07 14:03:07","date_update":"0000-00-00 00:00:00",
        "unknown":{"x":1}})")));
    EXPECT_TRUE(c.Exists);
    EXPECT_EQ(c.ID, 7);
    EXPECT_EQ(c.Name, "Nápoje");
    // The input has 12 characters and only the first 10 are kept. An overlong colour is cut, not
    // rejected.
    EXPECT_EQ(c.Color, "#3366CC998");  // text(10)
    EXPECT_EQ(c.Position, 3);
    EXPECT_EQ(c.Description, "Studené i teplé");
    EXPECT_EQ(DateTimeToISOStr(c.DateCreate), "2024-05-07 14:03:07");
    // An all-zero date reads as 0 and leaves the record valid, whereas a date without a time
    // rejects the whole category in the next test.
    EXPECT_EQ(c.DateUpdate, 0);
    // The text joins the fields with "+" and leaves out both dates, so two categories that differ
    // only in their dates give the same string.
    EXPECT_EQ(c.ValuesToString(), "7+Nápoje+#3366CC998+3+Studené i teplé");

    // Without an ID the record is read but does not exist.
    TDataCategory noId;
    // False here does not mean cleared: the name stays readable. A value that cannot be converted,
    // by contrast, also empties the fields.
    EXPECT_FALSE(noId.Assign(Json(R"({"name":"x"})")));
    EXPECT_EQ(noId.Name, "x");
}

TEST_F(CatalogueJsonTest, RejectedCategoriesAndCurrenciesAreLoggedWithTheirJson) {
    struct Case {
        const char* Json;
        const char* Message;
    } cases[] = {
        {R"({"category_id":"7a","name":"Nápoje"})", "Při načtení dat kategorie z JSONu došlo k chybě: "},
        {R"({"category_id":7,"position":"1.5"})", "Při načtení dat kategorie z JSONu došlo k chybě: "},
        {R"({"category_id":"","name":"x"})", "Při načtení dat kategorie z JSONu došlo k chybě: "},
        {R"({"category_id":7,"date_create":"2024-05-07"})", "Při načtení dat kategorie z JSONu došlo k chybě: "},
        {R"({"id":"EUR","code":"EUR"})", "Při načtení dat měny z JSONu došlo k chybě: "},
        {R"({"id":2,"convert_kc":"25.5 Kč"})", "Při načtení dat měny z JSONu došlo k chybě: "},
        {R"({"id":2,"convert_kc":null})", "Při načtení dat měny z JSONu došlo k chybě: "},
    };
    // The key tells the two kinds apart: currencies come with "id", categories with "category_id".
    // Both branches leave the name or code in one variable, so the checks below serve either kind.
    for (const auto& c : cases) {
        TJson json = Json(c.Json);
        bool accepted = true;
        std::string name;
        if (json.contains("id")) {
            TDataCurrency currency;
            accepted = currency.Assign(json);
            EXPECT_EQ(currency.ID, 0) << c.Json;
            name = currency.Code;
        } else {
            TDataCategory category;
            accepted = category.Assign(json);
            EXPECT_EQ(category.ID, 0) << c.Json;
            name = category.Name;
        }
        EXPECT_FALSE(accepted) << c.Json;
        EXPECT_EQ(name, "") << c.Json;  // cleared
        EXPECT_EQ(CountLogLines(c.Message), 1) << c.Json;
        // The expected text is the dump of the parsed object, not the literal from the table,
        // because a dump need not keep the spacing or key order of its source.
        EXPECT_EQ(CountLogLines("Obsah JSONu: " + json.dump()), 1) << c.Json;
        // Several rows expect the same message. Without removing the file, the second category row
        // would count 2 lines instead of 1.
        std::filesystem::remove(HostLogFileName());
    }
    // Checked once after the loop, since this file is not removed between rows. One matching entry
    // from any of the rows is enough.
    EXPECT_NE(ErrorLog().find("is not a valid"), std::string::npos);
}

TEST_F(CatalogueJsonTest, ProductLongAndShortKeys) {
    TDataProduct p;
    // The long form nests half portions, VAT and table closing in objects of their own. Numbers
    // arrive both bare and as text, and "29,5" shows that a half price may use a decimal comma.
    ASSERT_TRUE(p.Assign(Json(R"({"product_id":"12","category_id":3,"name":"Pilsner Urquell 0,5 l","position":"2",
        "price_normal":52,"price_reduced":"48","ean":"8594404000015","plu":"101",
        "half":{"enabled":true,"price_normal":"32","price_reduced":"29,5"},
        "vat":{"normal":"FULL","takeaway":"REDUCED"},"on_table_close":{"auto_print":true},
        "category_color":"#3366CC"})")));
    EXPECT_EQ(p.ID, 12);
    EXPECT_EQ(p.IDCategory, 3);
    EXPECT_EQ(p.Name, "Pilsner Urquell 0,5 l");
    EXPECT_EQ(p.Position, 2);
    EXPECT_EQ(p.PriceNormal, 52);
    EXPECT_EQ(p.PriceReduced, 48);
    EXPECT_EQ(p.Ean, "8594404000015");
    EXPECT_EQ(p.Plu, "101");
    EXPECT_EQ(p.HalfPriceNormal, 32);
    EXPECT_DOUBLE_EQ(static_cast<double>(p.HalfPriceReduced), 29.5);
    EXPECT_EQ(p.VatNormal, "FULL");
    EXPECT_EQ(p.VatTakeAway, "REDUCED");
    EXPECT_TRUE(p.OnTableClose);
    EXPECT_EQ(p.CategoryColor, "#3366CC");

    // The short form a terminal sends reads into the same fields.
    TDataProduct s;
    // Here the nested objects are flattened into "hpn", "hpd", "vn", "vt" and "tc_ap", while
    // "position", "plu" and "ean" keep their names in both forms.
    ASSERT_TRUE(s.Assign(Json(R"({"pi":"12","ci":"3","cc":"#3366CC","n":"Pilsner Urquell 0,5 l","position":"2",
        "pn":"52","pd":"48","hpn":"32","hpd":"29,5","vn":"FULL","vt":"REDUCED","tc_ap":true,
        "plu":"101","ean":"8594404000015"})")));
    EXPECT_EQ(s.ValuesToString(), p.ValuesToString());
    // Spelled out so that two equally wrong strings cannot pass the comparison above. The comma in
    // "29,5" comes back as a point, true becomes 1, and the category colour is the last part.
    EXPECT_EQ(s.ValuesToString(), "12+3+Pilsner Urquell 0,5 l+2+101+8594404000015+52+48+32+29.5+FULL+REDUCED+1+#3366CC");
}

// When long and short keys meet, precedence differs by field. For the normal price the long key
// wins, so 90 beats "pn" 100, and an unusable "pn" does not disturb a long 100. Inside "vat" the
// short member wins, so "n" REDUCED beats "normal" FULL. An enabled "half" without prices resets
// "hpn" 5 and "hpd" 6 to 0.
TEST_F(CatalogueJsonTest, ProductMemberRules) {
    // Each case starts from a fresh record with ID 1 read first.
    struct Case {
        const char* Members;
        long double PriceNormal, PriceReduced, HalfNormal, HalfReduced;
        const char* VatNormal;
        const char* VatTakeAway;
        bool OnTableClose;
    } cases[] = {
        // Prices are taken only as integer text.
        {R"("price_normal":120)", 120, 0, 0, 0, "", "", false},
        {R"("price_normal":"120")", 120, 0, 0, 0, "", "", false},
        {R"("price_normal":12.50)", 0, 0, 0, 0, "", "", false},
        {R"("pn":"12,5","pd":"abc")", 0, 0, 0, 0, "", "", false},
        {R"("price_normal":"007","pd":-3)", 7, -3, 0, 0, "", "", false},
        {R"("price_normal":100,"pn":"12.5")", 100, 0, 0, 0, "", "", false},
        {R"("pn":100,"price_normal":90)", 90, 0, 0, 0, "", "", false},
        // "vat"/"v": the short member wins, a missing one empties the class.
        {R"("vat":{"normal":"FULL","n":"REDUCED","takeaway":"NONE","t":"REDUCED2"})", 0, 0, 0, 0, "REDUCED", "REDUCED2",
         false},
        {R"("vn":"FULL","vt":"FULL","v":{})", 0, 0, 0, 0, "", "", false},
        {R"("v":{"n":"REDUCED3"},"vt":"NONE")", 0, 0, 0, 0, "REDUCED3", "NONE", false},
        // "half" only when "enabled" is the literal true.
        {R"("hpn":"5","hpd":"6","half":{"enabled":false,"price_normal":"32"})", 0, 0, 5, 6, "", "", false},
        {R"("hpn":"5","hpd":"6","half":{"price_normal":"32"})", 0, 0, 5, 6, "", "", false},
        {R"("hpn":"5","hpd":"6","half":{"enabled":"true","price_normal":"32"})", 0, 0, 5, 6, "", "", false},
        {R"("hpn":"5","hpd":"6","half":{"enabled":true})", 0, 0, 0, 0, "", "", false},
        {R"("half":{"enabled":true,"price_normal":39.5,"price_reduced":"x"})", 0, 0, 39.5, 0, "", "", false},
        {R"("half":{"enabled":true,"price_normal":"39,5","price_reduced":37})", 0, 0, 39.5, 37, "", "", false},
        // "hpn"/"hpd" only when the text is a number.
        {R"("hpn":"x","hpd":"1.25")", 0, 0, 0, 1.25, "", "", false},
        // "on_table_close" and "tc_ap" only for the literal true.
        {R"("on_table_close":{"auto_print":true})", 0, 0, 0, 0, "", "", true},
        {R"("tc_ap":true,"on_table_close":{})", 0, 0, 0, 0, "", "", false},
        {R"("tc_ap":"true")", 0, 0, 0, 0, "", "", false},
        {R"("on_table_close":{"auto_print":1})", 0, 0, 0, 0, "", "", false},
        {R"("tc_ap":true)", 0, 0, 0, 0, "", "", true},
    };
    for (const auto& c : cases) {
        // The row's members are spliced in after "pi":1, so each row holds bare members without
        // braces, and the record always has the ID that Assign needs to return true.
        std::string text = std::string(R"({"pi":1,)") + c.Members + "}";
        TDataProduct p;
        // Acceptance is part of the rule: an unusable price such as "abc" leaves the field at 0
        // without rejecting the product.
        ASSERT_TRUE(p.Assign(TJson::parse(text))) << text;
        EXPECT_DOUBLE_EQ(static_cast<double>(p.PriceNormal), static_cast<double>(c.PriceNormal)) << text;
        EXPECT_DOUBLE_EQ(static_cast<double>(p.PriceReduced), static_cast<double>(c.PriceReduced)) << text;
        EXPECT_DOUBLE_EQ(static_cast<double>(p.HalfPriceNormal), static_cast<double>(c.HalfNormal)) << text;
        EXPECT_DOUBLE_EQ(static_cast<double>(p.HalfPriceReduced), static_cast<double>(c.HalfReduced)) << text;
        EXPECT_EQ(p.VatNormal, c.VatNormal) << text;
        EXPECT_EQ(p.VatTakeAway, c.VatTakeAway) << text;
        EXPECT_EQ(p.OnTableClose, c.OnTableClose) << text;
    }
}

// Covers values that reject the whole product instead of leaving one field at 0. "99999999999" is
// integer text, so it is not passed over like "abc", but it exceeds a 32-bit integer. A null
// position, a "vat" that is not an object and an array at the top level are refused too.
TEST_F(CatalogueJsonTest, RejectedProductsAreClearedWithoutALogLine) {
    const char* cases[] = {
        R"({"pi":"1x","n":"Pivo"})",
        R"({"product_id":1,"category_id":"2.0","n":"Pivo"})",
        R"({"pi":1,"n":"Pivo","position":null})",
        R"({"pi":1,"n":"Pivo","half":{"enabled":true,"price_normal":"zdarma"}})",
        R"({"pi":1,"n":"Pivo","vat":"FULL"})",
        R"({"pi":1,"n":"Pivo","price_normal":"99999999999"})",
        R"(["pi",1])",
    };
    for (const char* text : cases) {
        TDataProduct p;
        EXPECT_FALSE(p.Assign(TJson::parse(text))) << text;
        EXPECT_EQ(p.ID, 0) << text;
        EXPECT_EQ(p.Name, "") << text;
    }
    // Unlike categories, currencies and users, a refused product leaves no message, so callers
    // have only the return value to go by.
    EXPECT_EQ(CountLogLines("JSON"), 0);
}

// The manager flag holds for 1, "1" and true, but not for the text "true". A PIN that is no number
// becomes 0 and the user is still accepted, while "0042" loses its zeros and reads as 42.
TEST_F(CatalogueJsonTest, UserKeys) {
    struct Case {
        const char* Json;
        bool Accepted;
        int ID;
        int Pin;
        bool IsManager;
    } cases[] = {
        {R"({"bar_user_id":"1","name":"Jana","pin":"1111","is_manager":"1","chip":"A1"})", true, 1, 1111, true},
        {R"({"bar_user_id":2,"pin":2222,"is_manager":1})", true, 2, 2222, true},
        {R"({"bar_user_id":3,"is_manager":true})", true, 3, 0, true},
        {R"({"bar_user_id":4,"is_manager":"true"})", true, 4, 0, false},
        {R"({"bar_user_id":5,"is_manager":0,"pin":"12a4"})", true, 5, 0, false},
        {R"({"bar_user_id":6,"pin":"0042"})", true, 6, 42, false},
        {R"({"name":"Bez čísla","pin":"1"})", false, 0, 1, false},
        {R"({"bar_user_id":"u8","name":"Chybný"})", false, 0, 0, false},
    };
    for (const auto& c : cases) {
        TDataUser u;
        EXPECT_EQ(u.Assign(TJson::parse(c.Json)), c.Accepted) << c.Json;
        EXPECT_EQ(u.ID, c.ID) << c.Json;
        EXPECT_EQ(u.Pin, c.Pin) << c.Json;
        EXPECT_EQ(u.IsManager, c.IsManager) << c.Json;
    }
    // Two rows are refused but only one logs: the missing ID simply returns false and keeps PIN 1,
    // while "u8" fails to convert, clears the record and is reported.
    EXPECT_EQ(CountLogLines("Při načtení dat uživatele z JSONu došlo k chybě: "), 1);
}

// Text with a point, text with a comma and a bare number must all give the rate 25.5. The comma
// inside "format" is plain text and stays as it is.
TEST_F(CatalogueJsonTest, CurrencyRateWithPointOrComma) {
    const char* cases[] = {R"({"id":"2","code":"EUR","display":"€","convert_kc":"25.5","format":"€ 0,00"})",
                           R"({"id":2,"code":"EUR","display":"€","convert_kc":"25,5","format":"€ 0,00"})",
                           R"({"id":2,"code":"EUR","display":"€","convert_kc":25.5,"format":"€ 0,00"})"};
    for (const char* text : cases) {
        TDataCurrency c;
        ASSERT_TRUE(c.Assign(TJson::parse(text))) << text;
        EXPECT_EQ(c.ID, 2);
        EXPECT_EQ(c.Code, "EUR");
        EXPECT_EQ(c.Display, "€");
        EXPECT_DOUBLE_EQ(static_cast<double>(c.ConvertKc), 25.5) << text;
        EXPECT_EQ(c.Format, "€ 0,00");
    }
}
