// Catalogue records in a real restaurant database: rows, saving, lists brought in line with a
// downloaded catalogue, prices and VAT, caches, stock movements.
#include "StoreFixture.h"

#include "base/Conversions.h"
#include "base/DateTime.h"
#include "store/CategoriesClasses.h"
#include "store/CurrenciesClasses.h"
#include "store/ProductsClasses.h"
#include "store/RestaurantClasses.h"
#include "store/UsersClasses.h"
#include "store/WarehouseClasses.h"
#include "support/CloudSimProcess.h"

#include <gtest/gtest.h>


namespace {

// Gives each test a newly opened database. Records are saved and read through their own methods,
// while Db serves to look at the table from outside and the host log shows which statements a save
// really ran.
class CatalogueRecordsTest : public StoreTest {
protected:
    // OpenNew hands out a reference, so Db only points at the connection and must not delete it.
    // The base set-up has to come first because OpenNew belongs to the fixture.
    void SetUp() override {
        StoreTest::SetUp();
        Db = &OpenNew("cat");
    }

    // The statements the connection ran since the last call, from the host log; the frame of a
    // transaction (BEGIN IMMEDIATE, COMMIT, ROLLBACK) goes to Frames instead.
    std::vector<std::string> TakeStatements() {
        std::vector<std::string> statements;
        // Frames describes only the latest call, so a test must look at it before calling
        // TakeStatements again.
        Frames.clear();
        for (const std::string& line : HostLogLines()) {
            // rfind with position 0 can match only at the start of the line, which makes it a
            // prefix test. The frames are sorted out first because they also begin with "SQL: "
            // and would otherwise be counted as statements.
            if (line.rfind("SQL: BEGIN IMMEDIATE ", 0) == 0 || line.rfind("SQL: COMMIT ", 0) == 0 ||
                line.rfind("SQL: ROLLBACK ", 0) == 0)
                Frames.push_back(line);
            else if (line.rfind("SQL: ", 0) == 0)
                statements.push_back(line);
        }
        // Removing the file is what makes the next call start from here. Calling the method and
        // ignoring its result is therefore the way to drop the statements of a preparation step.
        std::filesystem::remove(HostLogFileName());
        return statements;
    }
    std::vector<std::string> Frames;
    // Returns the first column of the first row, whatever the query selects, so it can also fetch
    // a single ID. The query must yield a row, which COUNT(*) without grouping does even on an
    // empty table.
    int CountRows(const std::string& aSQL) {
        auto rows = Db->Query(aSQL);
        return rows->Field(0).AsInteger();
    }

    // Uses EXPECT because the ASSERT macros need a function that returns void. A refused record is
    // reported with its JSON, but the test goes on with it. The JSON needs an ID, or Assign
    // returns false.
    static std::unique_ptr<TDataProduct> Product(const char* aJson) {
        auto p = std::make_unique<TDataProduct>();
        EXPECT_TRUE(p->Assign(TJson::parse(aJson))) << aJson;
        return p;
    }
    static std::unique_ptr<TDataCategory> Category(const char* aJson) {
        auto c = std::make_unique<TDataCategory>();
        EXPECT_TRUE(c->Assign(TJson::parse(aJson))) << aJson;
        return c;
    }

    TMyConnection* Db = nullptr;
};

}  // namespace

TEST_F(CatalogueRecordsTest, EachRecordSavesAndReadsBackItsRow) {
    // The JSON escapes stand for real double quotes in the name and for a single backslash in the
    // description, two characters that could be damaged on the way into an SQL text and back.
    auto category = Category(R"({"category_id":4,"name":"Dezerty \"sladké\"","color":"#FFCC00","position":2,
        "description":"a\\b","date_create":"2024-05-07 14:03:07","date_update":"2024-06-01 08:00:00"})");
    ASSERT_TRUE(category->Save());
    TDataCategory c;
    // Reads into a second object, so the values checked below come from the row and not from the
    // object that was saved.
    c.GetDataOfID(4);
    ASSERT_TRUE(c.Exists);
    EXPECT_EQ(c.Name, "Dezerty 'sladké'");  // stored form of double quotes
    EXPECT_EQ(c.Color, "#FFCC00");
    EXPECT_EQ(c.Position, 2);
    EXPECT_EQ(c.Description, "a\\b");
    EXPECT_EQ(DateTimeToISOStr(c.DateCreate), "2024-05-07 14:03:07");
    EXPECT_EQ(DateTimeToISOStr(c.DateUpdate), "2024-06-01 08:00:00");

    // Built from the short keys with a different value in nearly every field, so that two swapped
    // columns would show.
    auto product = Product(R"({"pi":9,"ci":4,"n":"Palačinka","position":5,"pn":"89","pd":"79","hpn":"49,5",
        "hpd":"45","vn":"REDUCED","vt":"REDUCED2","tc_ap":true,"plu":"401","ean":"123","cc":"#FFCC00"})");
    ASSERT_TRUE(product->Save());
    TDataProduct p;
    p.GetDataOfID(9);
    ASSERT_TRUE(p.Exists);
    EXPECT_EQ(p.IDCategory, 4);
    EXPECT_EQ(p.Name, "Palačinka");
    EXPECT_EQ(p.Position, 5);
    EXPECT_EQ(p.PriceNormal, 89);
    EXPECT_EQ(p.PriceReduced, 79);
    EXPECT_DOUBLE_EQ(static_cast<double>(p.HalfPriceNormal), 49.5);
    EXPECT_EQ(p.HalfPriceReduced, 45);
    EXPECT_EQ(p.VatNormal, "REDUCED");
    EXPECT_EQ(p.VatTakeAway, "REDUCED2");
    EXPECT_TRUE(p.OnTableClose);
    EXPECT_EQ(p.Plu, "401");
    EXPECT_EQ(p.Ean, "123");
    EXPECT_EQ(p.CategoryColor, "");  // never read from a row

    auto user = std::make_unique<TDataUser>();
    ASSERT_TRUE(user->Assign(TJson::parse(R"({"bar_user_id":3,"name":"Eva","pin":"3333","is_manager":1,"chip":"C"})")));
    ASSERT_TRUE(user->Save());
    TDataUser u;
    u.GetDataOfID(3);
    ASSERT_TRUE(u.Exists);
    EXPECT_EQ(u.Name, "Eva");
    EXPECT_EQ(u.Pin, 3333);
    EXPECT_TRUE(u.IsManager);
    EXPECT_EQ(u.Chip, "C");
    TDataUser byPin;
    byPin.GetDataOfLogin("3333");
    EXPECT_EQ(byPin.ID, 3);
    // The same object is used again on purpose: it still holds user 3, and a PIN nobody has must
    // reset it instead of leaving the earlier hit in place.
    byPin.GetDataOfLogin("4444");
    EXPECT_FALSE(byPin.Exists);

    TDataCurrency currency;
    ASSERT_TRUE(currency.Assign(TJson::parse(R"({"id":2,"code":"EUR","display":"\"€\"","convert_kc":"25,5","format":"€ 0,00"})")));
    ASSERT_TRUE(currency.Save());
    TDataCurrency e;
    e.GetDataOfID(2);
    ASSERT_TRUE(e.Exists);
    EXPECT_EQ(e.Code, "EUR");
    EXPECT_EQ(e.Display, "\"€\"");  // stored as received
    EXPECT_DOUBLE_EQ(static_cast<double>(e.ConvertKc), 25.5);
    EXPECT_EQ(e.Format, "€ 0,00");
    // The rate came in as "25,5" and must be stored with a point, independent of the form in which
    // it was received.
    EXPECT_EQ(Db->Query("SELECT `convert_kc` FROM `currencies`")->Field(0).AsString(), "25.5");

    // A second save updates the row in place.
    category->Name = "Moučníky";
    // The object keeps ID 4, so the save finds its existing row. The count of 1 shows that no
    // second row was added under the new name.
    ASSERT_TRUE(category->Save());
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `categories`"), 1);
    c.GetDataOfID(4);
    EXPECT_EQ(c.Name, "Moučníky");
    // Set directly on the object because the JSON reader takes this price only as integer text and
    // would turn "12.5" into 0. The column itself has to hold fractions.
    product->PriceNormal = 12.5L;
    ASSERT_TRUE(product->Save());
    EXPECT_EQ(Db->Query("SELECT `price_normal` FROM `products` WHERE `id` = 9")->Field(0).AsString(), "12.5");
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 1);
}

TEST_F(CatalogueRecordsTest, ProductByIDCarriesItsCategoryColourOnlyThroughTheJoin) {
    Category(R"({"category_id":1,"name":"Nápoje","color":"#3366CC"})")->Save();
    Product(R"({"pi":1,"ci":1,"n":"Pivo"})")->Save();
    // The colour lives in the categories table, so a query has to join it in under the name
    // `_CategoryColor`. The left join would also keep products whose category is missing.
    auto row = Db->Query("SELECT `products`.*, `categories`.`color` AS `_CategoryColor` FROM `products` "
                         "LEFT JOIN `categories` ON `categories`.`id` = `products`.`id_category`");
    EXPECT_EQ(row->FieldByName("_CategoryColor").AsString(), "#3366CC");
    TDataProduct p;
    p.GetDataOfID(1);
    EXPECT_TRUE(p.Exists);
    EXPECT_EQ(p.Name, "Pivo");
    // The object still holds "Pivo" from the lookup before, so the empty name below proves that a
    // missing ID clears the record.
    p.GetDataOfID(2);
    EXPECT_FALSE(p.Exists);
    EXPECT_EQ(p.Name, "");
}

TEST_F(CatalogueRecordsTest, RowsThatLackAColumnClearTheRecord) {
    // A SELECT without a table fakes a row that has only two columns. Both values are usable, so
    // the ID 0 and empty name below show that a partly readable row is dropped as a whole.
    auto rows = Db->Query("SELECT 5 AS `id`, 'x' AS `name`");
    TDataUser u;
    u.GetDataOfRow(*rows);
    EXPECT_FALSE(u.Exists);
    EXPECT_EQ(u.ID, 0);
    EXPECT_EQ(u.Name, "");
    TDataProduct p;
    p.GetDataOfRow(*rows);
    EXPECT_EQ(p.ID, 0);
    TDataCategory c;
    // This time the columns are there, but the creation date has no time part. One unreadable
    // value is enough to clear the ID and name that could be read.
    auto badDate = Db->Query("SELECT 5 AS `id`, 'x' AS `name`, '' AS `color`, 1 AS `position`, '' AS `description`, "
                             "'2024-01-01' AS `date_create`, '' AS `date_update`");
    c.GetDataOfRow(*badDate);
    EXPECT_EQ(c.ID, 0);
    EXPECT_EQ(c.Name, "");
}

TEST_F(CatalogueRecordsTest, ProductListSaveWritesOnlyWhatChanged) {
    const char* bread = R"({"pi":1,"ci":1,"n":"Chléb","position":1,"pn":"30","vn":"REDUCED","vt":"REDUCED"})";
    const char* soup = R"({"pi":2,"ci":1,"n":"Polévka","position":2,"pn":"45","vn":"FULL","vt":"FULL"})";
    const char* cake = R"({"pi":3,"ci":2,"n":"Dort","position":3,"pn":"60","hpn":"35","vn":"FULL","vt":"FULL"})";
    {
        TListProducts list;
        for (const char* p : {bread, soup, cake}) list.Add(Product(p));
        ASSERT_TRUE(list.Save());
        EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 3);
    }
    // Drops the three inserts from the log so that the next block sees only its own statements.
    TakeStatements();

    // The same list again: no statement writes anything.
    {
        TListProducts list;
        for (const char* p : {bread, soup, cake}) list.Add(Product(p));
        ASSERT_TRUE(list.Save());
        // Saving an unchanged catalogue must cost no writes. The lists are built anew from the
        // same JSON, so what counts is equal content, not the same objects.
        EXPECT_TRUE(TakeStatements().empty());
    }

    // The soup's price changed and the cake is gone: one update, one deletion, the bread untouched.
    {
        TListProducts list;
        list.Add(Product(bread));
        list.Add(Product(R"({"pi":2,"ci":1,"n":"Polévka","position":2,"pn":"49","vn":"FULL","vt":"FULL"})"));
        ASSERT_TRUE(list.Save());
        // Taken before the checks that follow, because those query the same connection and must
        // not mix with the statements of the save.
        std::vector<std::string> statements = TakeStatements();
        ASSERT_EQ(statements.size(), 2u);
        // The order is fixed too: rows that are still in the list are written first, and those
        // missing from it are deleted afterwards.
        EXPECT_EQ(statements[0].rfind("SQL: UPDATE `products`", 0), 0u) << statements[0];
        EXPECT_EQ(statements[1].rfind("SQL: DELETE FROM `products`", 0), 0u) << statements[1];
        EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 2);
        TDataProduct p;
        p.GetDataOfID(2);
        EXPECT_EQ(p.PriceNormal, 49);
        p.GetDataOfID(3);
        EXPECT_FALSE(p.Exists);
    }

    // A product carrying its category colour always compares different from the stored row.
    {
        TListProducts list;
        // Apart from "cc" this is exactly the stored bread. The colour has no column to come back
        // from, so the stored side always has it empty and the row is rewritten with the same
        // values.
        list.Add(Product(R"({"pi":1,"ci":1,"n":"Chléb","position":1,"pn":"30","vn":"REDUCED","vt":"REDUCED","cc":"#fff"})"));
        ASSERT_TRUE(list.Save());
        std::vector<std::string> statements = TakeStatements();
        ASSERT_EQ(statements.size(), 2u);  // the bread rewritten, the soup deleted
        EXPECT_EQ(statements[0].rfind("SQL: UPDATE `products`", 0), 0u) << statements[0];
    }

    // An empty list empties the table.
    ASSERT_TRUE(TListProducts().Save());
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 0);
}

TEST_F(CatalogueRecordsTest, ProductListSaveCommitsOnceAndKeepsTheOtherRowsWhenOneFails) {
    TListProducts first;
    // The string built here is a temporary that lives until the end of the whole statement, so the
    // pointer from c_str() stays valid while Product parses it.
    for (int id = 1; id <= 50; ++id)
        first.Add(Product(("{\"pi\":" + std::to_string(id) + ",\"ci\":1,\"n\":\"P" + std::to_string(id) +
                           "\",\"position\":1,\"pn\":\"10\",\"vn\":\"FULL\",\"vt\":\"FULL\"}")
                              .c_str()));
    // Clears what was logged while the database was being opened, so that the count below covers
    // the save alone.
    TakeStatements();
    ASSERT_TRUE(first.Save());
    EXPECT_EQ(TakeStatements().size(), 50u);  // an insert per product
    // One BEGIN and one COMMIT for 50 inserts means that the list is written in a single
    // transaction and not row by row.
    ASSERT_EQ(Frames.size(), 2u);
    EXPECT_EQ(Frames[0].rfind("SQL: BEGIN IMMEDIATE ... DONE!", 0), 0u) << Frames[0];
    EXPECT_EQ(Frames[1].rfind("SQL: COMMIT ... DONE!", 0), 0u) << Frames[1];
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 50);

    // One row that the database refuses: the others are written all the same, and the list says so.
    ASSERT_TRUE(Db->Execute("CREATE TRIGGER `refuse_7` BEFORE UPDATE ON `products` WHEN NEW.`id` = 7 "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Every price goes from 10 to 20, so all 50 rows need an update and the trigger is certain to
    // meet row 7.
    TListProducts second;
    for (int id = 1; id <= 50; ++id)
        second.Add(Product(("{\"pi\":" + std::to_string(id) + ",\"ci\":1,\"n\":\"P" + std::to_string(id) +
                            "\",\"position\":1,\"pn\":\"20\",\"vn\":\"FULL\",\"vt\":\"FULL\"}")
                               .c_str()));
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
    // remaining 49 updates can still be committed. False therefore means "not everything was
    // written", not "nothing was written".
    EXPECT_FALSE(second.Save());
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products` WHERE `price_normal` = 20"), 49);
    TDataProduct refused;
    refused.GetDataOfID(7);
    EXPECT_EQ(refused.PriceNormal, 10);
}

TEST_F(CatalogueRecordsTest, CategoryListSaveIgnoresDateChangesAndDeletesTheMissing) {
    const char* drinks = R"({"category_id":1,"name":"Nápoje","color":"#3366CC","position":1,"date_update":"2024-01-01 10:00:00"})";
    const char* soups = R"({"category_id":3,"name":"Polévky","color":"#33CC33","position":3})";
    {
        TListCategories list;
        list.Add(Category(drinks));
        list.Add(Category(soups));
        ASSERT_TRUE(list.Save());
    }
    TakeStatements();
    {
        TListCategories list;
        // Differs from the stored row in nothing but date_update. A new date alone is no reason to
        // write, so the older date stays in the table.
        list.Add(Category(R"({"category_id":1,"name":"Nápoje","color":"#3366CC","position":1,"date_update":"2024-09-09 10:00:00"})"));
        list.Add(Category(soups));
        ASSERT_TRUE(list.Save());
        EXPECT_TRUE(TakeStatements().empty());
    }
    {
        TListCategories list;
        // The soups move from position 3 to 0 and the drinks are left out, which must give one
        // update and one deletion.
        list.Add(Category(R"({"category_id":3,"name":"Polévky","color":"#33CC33","position":0})"));
        ASSERT_NE(list.GetCategory(3), nullptr);
        // GetCategory searches the list and not the table: row 1 is still stored at this point,
        // yet the result is null.
        EXPECT_EQ(list.GetCategory(1), nullptr);
        ASSERT_TRUE(list.Save());
        std::vector<std::string> statements = TakeStatements();
        ASSERT_EQ(statements.size(), 2u);
        EXPECT_EQ(statements[0].rfind("SQL: UPDATE `categories`", 0), 0u) << statements[0];
        EXPECT_EQ(statements[1].rfind("SQL: DELETE FROM `categories`", 0), 0u) << statements[1];
    }
    ASSERT_TRUE(TListCategories().Save());
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `categories`"), 0);
}

TEST_F(CatalogueRecordsTest, PriceAndVatFollowTheServingAndTheRestaurantRates) {
    // A copy and not the pointer, because SetRestaurant replaces the shared data below and the old
    // values have to be put back at the end. The checks here are all EXPECT, so a failed one does
    // not skip that step.
    const TDataRestaurant saved = *GetRestaurant();
    TDataRestaurant rates = saved;
    // Five different rates, so each expected percentage identifies exactly one VAT class.
    rates.VatFull = 21;
    rates.VatReduced = 12;
    rates.VatReduced2 = 10;
    rates.VatReduced3 = 15;
    rates.VatNone = 0;
    SetRestaurant(rates);

    struct Case {
        const char* VatNormal;
        const char* VatTakeAway;
        bool TakeAway, Half;
        // Take-away alone does not bring the reduced price. With REDUCED as the take-away class a
        // whole portion costs 80 and a half 50, but REDUCED3 keeps the normal half price of 60 and
        // "reduced" in small letters keeps 100. An unknown or empty class gives the rate 0 and is
        // returned unchanged as the type.
        long double Price, Vat;
        const char* VatType;
    } cases[] = {
        {"FULL", "REDUCED", false, false, 100, 21, "FULL"},
        {"FULL", "REDUCED", true, false, 80, 12, "REDUCED"},
        {"FULL", "REDUCED", false, true, 60, 21, "FULL"},
        {"FULL", "REDUCED", true, true, 50, 12, "REDUCED"},
        {"REDUCED2", "REDUCED3", false, false, 100, 10, "REDUCED2"},
        {"REDUCED2", "REDUCED3", true, true, 60, 15, "REDUCED3"},
        {"NONE", "reduced", false, false, 100, 0, "NONE"},
        {"NONE", "reduced", true, false, 100, 0, "reduced"},  // class names are case-sensitive
        {"", "", false, false, 100, 0, ""},
    };
    for (const auto& c : cases) {
        TDataProduct p;
        // Any ID other than 0 will do. Without one the record would answer with the fallback
        // values checked after the loop.
        p.ID = 5;
        p.PriceNormal = 100;
        p.PriceReduced = 80;
        p.HalfPriceNormal = 60;
        p.HalfPriceReduced = 50;
        p.VatNormal = c.VatNormal;
        p.VatTakeAway = c.VatTakeAway;
        SCOPED_TRACE(std::string(c.VatNormal) + "/" + c.VatTakeAway + (c.TakeAway ? " take-away" : "") +
                     (c.Half ? " half" : ""));
        EXPECT_EQ(p.GetPrice(c.TakeAway, c.Half), c.Price);
        EXPECT_EQ(p.GetVat(c.TakeAway), c.Vat);
        EXPECT_EQ(p.GetVatType(c.TakeAway), c.VatType);
    }

    // A record without ID: price 1, "FULL", the full rate, whatever it holds.
    TDataProduct none;
    none.VatNormal = "NONE";
    none.PriceNormal = 100;
    EXPECT_EQ(none.GetPrice(false, false), 1);
    EXPECT_EQ(none.GetVatType(false), "FULL");
    // The 21 is the VatFull set above, not a fixed number, so this check has to run before the
    // saved restaurant is restored.
    EXPECT_EQ(none.GetVat(true), 21);
    SetRestaurant(saved);
}

TEST_F(CatalogueRecordsTest, CachesHoldCopiesForAMinute) {
    TDateTime clock = EncodeDate(2024, 5, 7) + EncodeTime(12, 0, 0, 0);
    // The lambda refers to the local clock, so adding to that variable moves the time the cache
    // sees. The handler must be removed before the variable goes out of scope.
    SetClockForTesting([&clock] { return clock; });

    TProductsCache& cache = GetProductsCache();
    // The cache is shared by the whole process, so content left by earlier code has to go first.
    cache.Clear();
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_FALSE(cache.IsReady());
    // Nothing fills an empty cache: a lookup yields a cleared record.
    TDataProduct lookup;
    // A value set in advance makes the miss visible: the lookup must reset 77 to 0, not just leave
    // the object alone.
    lookup.ID = 77;
    lookup.GetDataFromCache(1);
    EXPECT_FALSE(lookup.Exists);
    EXPECT_EQ(lookup.ID, 0);

    TListProducts list;
    list.Add(Product(R"({"pi":1,"n":"Pivo","plu":"101","ean":"859"})"));
    list.Add(Product(R"({"pi":2,"n":"Limonáda","plu":"102","ean":"860"})"));
    list.Add(Product(R"({"pi":3,"n":"Druhé pivo","plu":"101","ean":"861"})"));
    cache.Save(list.Items);
    list.Items[0]->Name = "changed after saving";
    EXPECT_EQ(cache.Count(), 3u);
    EXPECT_TRUE(cache.IsReady());
    // The checksum is "+" followed by the joined values of each product, in list order. The first
    // one is rebuilt from its JSON because the object in the list has been renamed, which also
    // proves that the cache kept its own copy.
    EXPECT_EQ(cache.CheckSum(), "+" + Product(R"({"pi":1,"n":"Pivo","plu":"101","ean":"859"})")->ValuesToString() +
                                    "+" + list.Items[1]->ValuesToString() + "+" + list.Items[2]->ValuesToString());

    lookup.GetDataFromCache(2);
    EXPECT_EQ(lookup.Name, "Limonáda");
    lookup.GetDataFromCachePLU("101");
    EXPECT_EQ(lookup.ID, 1);  // the first match
    EXPECT_EQ(lookup.Name, "Pivo");
    lookup.GetDataFromCacheEAN("861");
    EXPECT_EQ(lookup.ID, 3);
    // "86" is the beginning of two stored codes, 860 and 861. Codes must match in full, so nothing
    // is found.
    lookup.GetDataFromCacheEAN("86");
    EXPECT_FALSE(lookup.Exists);

    clock += GetTimeMinute(0.5);
    EXPECT_TRUE(cache.IsReady());
    // Now 1.1 minutes after the save, past the one-minute limit. An expired cache is no longer
    // ready but keeps its content, so IsReady and IsEmpty can both be false.
    clock += GetTimeMinute(0.6);
    EXPECT_FALSE(cache.IsReady());
    EXPECT_FALSE(cache.IsEmpty());
    // Saving again starts a new minute from the current clock, even though the content is almost
    // the same.
    cache.Save(list.Items);
    EXPECT_TRUE(cache.IsReady());
    cache.Download(true);  // ready: nothing happens
    EXPECT_FALSE(cache.IsExpired());
    // Ends the readiness at once without moving the clock, so that the following download is not
    // skipped as unnecessary.
    cache.SetExpired();
    EXPECT_FALSE(cache.IsReady());
    cache.Download(false);
    EXPECT_EQ(cache.Count(), 3u);  // the server has no other source: the content stays

    cache.Clear();
    EXPECT_TRUE(cache.IsEmpty());
    EXPECT_EQ(cache.Count(), 0u);
    SetClockForTesting({});

    TDataCategory category;
    category.GetDataFromCache(1);
    EXPECT_FALSE(category.Exists);
}

TEST_F(CatalogueRecordsTest, ServerUserStaysEmptyAndTheWindowShowsTheDefaultLabel) {
    std::vector<TLogedUserView> shown;
    // The handler writes into a local vector, so it has to be removed at the end of the test,
    // before that vector is destroyed.
    SetLogedUserViewHandler([&shown](const TLogedUserView& aView) { shown.push_back(aView); });
    TDataUser other;
    // Filling a separate user object must affect neither the shared user nor the window.
    other.Assign(TJson::parse(R"({"bar_user_id":1,"name":"Jana"})"));
    EXPECT_FALSE(GetUser().Exists);
    EXPECT_EQ(GetUser().Name, "");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().Label, "Přihlášený uživatel");
    EXPECT_FALSE(shown.back().LogoutVisible);

    // Changing the shared user is enough to update the view. The name becomes the label and
    // logging out is offered, and clearing the user takes both back.
    GetUser().Assign(other);
    EXPECT_EQ(GetLogedUserView().Label, "Jana");
    EXPECT_TRUE(GetLogedUserView().LogoutVisible);
    GetUser().ClearData();
    EXPECT_EQ(GetLogedUserView().Label, "Přihlášený uživatel");
    EXPECT_FALSE(shown.back().LogoutVisible);
    SetLogedUserViewHandler({});
}

TEST_F(CatalogueRecordsTest, StockMovementsAreInsertedAndDeletedPerProduct) {
    // One object is saved three times and yields three rows. A movement is added on each save,
    // whereas a category or product with a known ID updates its row.
    TDataWarehouse move;
    move.IDProduct = 7;
    move.Count = 2;
    ASSERT_TRUE(move.Save());
    move.Count = -0.5L;
    ASSERT_TRUE(move.Save());
    move.IDProduct = 8;
    move.Count = 1;
    ASSERT_TRUE(move.Save());
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `warehouse` WHERE `id_product` = 7"), 2);

    auto rows = Db->Query("SELECT * FROM `warehouse` ORDER BY `id`");
    TDataWarehouse second;
    // A result starts on its first row, so one step leads to the second movement, the one with the
    // negative count. The ordering by `id` makes that position reliable.
    rows->Next();
    second.GetDataOfRow(*rows);
    EXPECT_EQ(second.IDProduct, 7);
    EXPECT_DOUBLE_EQ(static_cast<double>(second.Count), -0.5);
    // Closes the result set before the same table is written to again.
    rows.reset();

    // Reported: product 7 up to its row 2. A movement of 7 recorded after that read stays.
    move.IDProduct = 7;
    move.Count = 3;
    ASSERT_TRUE(move.Save());
    // The pair is a product and the last row already reported for it. Product 7 has rows 1, 2 and
    // 4, product 8 has row 3. {7, 2} removes rows 1 and 2, so 3 and 4 remain.
    ASSERT_TRUE(TDataWarehouse::DeleteReported({{7, 2}}));
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `warehouse`"), 2);
    // Selects the ID itself, so the 4 is the number of the surviving row and not a count.
    EXPECT_EQ(CountRows("SELECT `id` FROM `warehouse` WHERE `id_product` = 7"), 4);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `warehouse` WHERE `id_product` = 8"), 1);
}

TEST_F(CatalogueRecordsTest, TheCloudStandInsDemoCatalogueReadsAndStores) {
    std::string seedText;
    // The simulator runs as a process of its own and prints its seed data. A failed start ends the
    // test here, before an empty or partial text is parsed.
    ASSERT_EQ(RunCloudSimToEnd({"--print-seed"}, &seedText), 0);
    TJson seed = TJson::parse(seedText);
    // A reference into the parsed seed, so the seed object has to live as long as demo is used.
    const TJson& demo = seed["restaurants"][0];

    TListCategories categories;
    // The helper takes text, so each element is dumped and parsed again. That way it also passes
    // the helper's check that the record was accepted.
    for (const TJson& c : demo["categories"]) categories.Add(Category(c.dump().c_str()));
    TListProducts products;
    for (const TJson& p : demo["products"]) products.Add(Product(p.dump().c_str()));
    ASSERT_TRUE(categories.Save());
    ASSERT_TRUE(products.Save());
    // Users and currencies are saved one by one, so unlike the two lists above these saves delete
    // no rows that are missing from the seed.
    for (const TJson& u : demo["users"]) {
        TDataUser user;
        ASSERT_TRUE(user.Assign(u));
        ASSERT_TRUE(user.Save());
    }
    for (const TJson& c : demo["currencies"]) {
        TDataCurrency currency;
        ASSERT_TRUE(currency.Assign(c));
        ASSERT_TRUE(currency.Save());
    }
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `categories`"), 4);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `products`"), 10);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `users`"), 3);
    EXPECT_EQ(CountRows("SELECT COUNT(*) FROM `currencies`"), 2);
    TDataProduct p;
    p.GetDataOfID(5);
    // A fractional half price from the seed must survive both the JSON reading and the column.
    EXPECT_DOUBLE_EQ(static_cast<double>(p.HalfPriceNormal), 119.5);
}
