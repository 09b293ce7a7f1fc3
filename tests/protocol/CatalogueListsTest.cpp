// "UsersList", "CategoriesList" and "ProductsList" answer from the finished text of their list,
// kept per restaurant: the bytes are those the database gives, and every change of the catalogue,
// by whatever writes it, shows in the next answer.
#include "cloud/ApiClasses.h"
#include "store/CategoriesClasses.h"
#include "store/ClientsClasses.h"
#include "store/ProductsClasses.h"
#include "store/RestaurantScope.h"
#include "store/UsersClasses.h"
#include "support/RestaurantTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Puts a small menu into the test restaurant's database, asks for the three lists over several
// transports and compares the answers with fixed text. The static helpers write through the data
// classes, while the tests also change rows with plain SQL, so both ways of writing are tried. A
// test that expects a change to show asks for the list first: without that there would be no kept
// text that could have gone stale.
class CatalogueListsTest : public TRestaurantTest {
  protected:
    // Stays a void function because ASSERT_TRUE returns without a value. A failed assertion leaves
    // this helper, not the test that called it.
    static void SaveCategory(const std::string& aJson) {
        TDataCategory category;
        ASSERT_TRUE(category.Assign(TJson::parse(aJson)));
        ASSERT_TRUE(category.Save());
    }
    static void SaveProduct(const std::string& aJson) {
        TDataProduct product;
        ASSERT_TRUE(product.Assign(TJson::parse(aJson)));
        ASSERT_TRUE(product.Save());
    }
    // The false given for "is_manager" comes back as the text "0" in "UsersList".
    static void SaveUser(int aID, const std::string& aName, const std::string& aPin) {
        TDataUser user;
        ASSERT_TRUE(user.Assign(TJson{{"bar_user_id", aID}, {"name", aName}, {"pin", aPin}, {"is_manager", false}}));
        ASSERT_TRUE(user.Save());
    }
    // The "pi" values of a product list answer, in order.
    static std::vector<std::string> ProductIds(const std::string& aAnswer) {
        std::vector<std::string> ids;
        // The parsed answer has a name so that it outlives the loop. Before C++23, looping
        // straight over TJson::parse(aAnswer)["products"] would walk a destroyed temporary.
        const TJson answer = TJson::parse(aAnswer);
        for (const TJson& product : answer["products"]) ids.push_back(product["pi"].get<std::string>());
        return ids;
    }
    // States the expected order independently of the server: by position, and by id where two
    // products share a position. An empty table gives an empty vector, since Eof is tested before
    // the first read.
    static std::vector<std::string> ProductIdsInDatabaseOrder() {
        std::vector<std::string> ids;
        for (auto rows = Db().Query("SELECT `id` FROM `products` ORDER BY `position`, `id`"); !rows->Eof(); rows->Next())
            ids.push_back(rows->Field(0).AsString());
        return ids;
    }
    // A small menu whose names need the terminals' code page.
    void SaveMenu() {
        Db();
        SaveCategory(R"({"category_id":1,"name":"Nápoje","color":"#3366CC","position":1})");
        // Kofola leaves "hpn" out and Minerálka sets it to "14,5", so the expected lines cover the
        // default "0" as well as a stored decimal with its comma.
        SaveProduct(R"({"pi":1,"ci":1,"n":"Kofola","position":1,"pn":"35","vn":"FULL","vt":"FULL"})");
        SaveProduct(R"({"pi":2,"ci":1,"n":"Minerálka","position":2,"pn":"29","hpn":"14,5","vn":"FULL","vt":"FULL"})");
        SaveUser(1, "Jana Nováková", "1111");
    }
};

// The text fixes the order of the members too. "cc" is no member of the saved product: it is the
// colour of category 1, which is why a change to the categories must renew the product list as
// well.
const std::string Kofola = R"({"pi":"1","ci":"1","cc":"#3366CC","n":"Kofola","position":"1","pn":"35",)"
                           R"("pd":"0","hpn":"0","hpd":"0","vn":"FULL","vt":"FULL","tc_ap":false,"plu":"","ean":""})";
const std::string Mineralka =
    R"({"pi":"2","ci":"1","cc":"#3366CC","n":"Minerálka","position":"2","pn":"29",)"
    R"("pd":"0","hpn":"14,5","hpd":"0","vn":"FULL","vt":"FULL","tc_ap":false,"plu":"","ean":""})";

}  // namespace

TEST_F(CatalogueListsTest, AnswersFromMemoryAreTheBytesTheDatabaseGives) {
    SaveMenu();
    struct Case {
        const char* Method;
        // Raw JSON members pasted into the request, or "" for none.
        const char* Members;
        std::string Answer;  // without the closing request_uuid
    };
    // Category 7 does not exist, yet it gets the same two products as category 1 and as no
    // category: "category_id" does not narrow the list.
    const Case cases[] = {
        {"ProductsList", "", R"({"products":[)" + Kofola + "," + Mineralka + R"(],"status":true)"},
        {"ProductsList", R"("category_id":"1")", R"({"products":[)" + Kofola + "," + Mineralka + R"(],"status":true)"},
        {"ProductsList", R"("category_id":"7")", R"({"products":[)" + Kofola + "," + Mineralka + R"(],"status":true)"},
        {"CategoriesList", "",
         R"({"status":true,"categories":[{"category_id":"1","name":"Nápoje","color":"#3366CC","position":"1",)"
         R"("description":"","date_create":"1899-12-30 00:00:00","date_update":"1899-12-30 00:00:00"}])"},
        {"UsersList", "",
         R"({"users":[{"bar_user_id":"1","name":"Jana Nováková","pin":"1111","chip":"","is_manager":"0"}],)"
         R"("status":true)"},
    };
    auto websocket = Listener("127.0.0.4");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Method) + " " + c.Members);
        // The first answer builds the text, the next ones share it; only the request's own parts differ.
        EXPECT_EQ(SendText(c.Method, c.Members, "first"), c.Answer + R"(,"request_uuid":"first"})");
        EXPECT_EQ(SendText(c.Method, c.Members, "second"), c.Answer + R"(,"request_uuid":"second"})");
        // The WebSocket helper wants parsed members, so the raw text goes through Members first.
        EXPECT_EQ(SendWebSocket(*websocket, c.Method, Members(c.Members), "ws"),
                  c.Answer + R"(,"request_uuid":"ws"})");
        // Run gives back an answer object instead of received text, so ToString is compared here.
        EXPECT_EQ(Run(c.Method, c.Members, "run")->ToString(), c.Answer + R"(,"request_uuid":"run"})");
    }
}

TEST_F(CatalogueListsTest, EveryWriteToTheCatalogueShowsInTheNextAnswer) {
    SaveMenu();
    struct Case {
        const char* What;
        // Returns nothing, so ASSERT_TRUE may stand in the lambdas. It leaves just the lambda, and
        // the loop then still checks the answer.
        std::function<void()> Change;
        const char* Method;
        const char* Members;
        // Searched for as a substring, so it must be text the earlier answer did not hold. For the
        // deleted product that is the "}]," straight after Minerálka: while Pivo was listed, a
        // comma and the next product stood there.
        std::string Expected;  // a part of the next answer
    };
    // The cases build on each other and must keep this order. Product 3 is saved by the first and
    // deleted by the third, user 2 is added before the PIN changes, and the later names rest on
    // the earlier renaming.
    const Case cases[] = {
        {"a product saved",
         [] { SaveProduct(R"({"pi":3,"ci":1,"n":"Pivo","position":3,"pn":"52","vn":"FULL","vt":"FULL"})"); },
         "ProductsList", "", R"("n":"Pivo")"},
        {"a product renamed by a statement",
         [] { ASSERT_TRUE(Db().Execute("UPDATE `products` SET `name` = 'Kofola 0,3' WHERE `id` = 1")); },
         "ProductsList", R"("category_id":"1")", R"("n":"Kofola 0,3")"},
        {"a product deleted", [] { ASSERT_TRUE(Db().Execute("DELETE FROM `products` WHERE `id` = 3")); },
         "ProductsList", "", R"("n":"Minerálka","position":"2","pn":"29","pd":"0","hpn":"14,5","hpd":"0","vn":"FULL","vt":"FULL","tc_ap":false,"plu":"","ean":""}],)"},
        {"the category's colour", [] { ASSERT_TRUE(Db().Execute("UPDATE `categories` SET `color` = '#000000'")); },
         "ProductsList", "", R"("cc":"#000000","n":"Kofola 0,3")"},
        {"the category renamed", [] { SaveCategory(R"({"category_id":1,"name":"Pití","color":"#000000","position":1})"); },
         "CategoriesList", "", R"("name":"Pití")"},
        {"a user added", [] { SaveUser(2, "Petr", "2222"); }, "UsersList", "", R"("name":"Petr")"},
        {"a user's PIN changed", [] { ASSERT_TRUE(Db().Execute("UPDATE `users` SET `pin` = 4321 WHERE `id` = 2")); },
         "UsersList", "", R"("pin":"4321")"},
        {"the category deleted: its id lists every product",
         [] { ASSERT_TRUE(Db().Execute("DELETE FROM `categories`")); }, "ProductsList", R"("category_id":"1")",
         R"({"products":[{"pi":"1","ci":"1","cc":"","n":"Kofola 0,3")"},
        {"every product deleted", [] { ASSERT_TRUE(Db().Execute("DELETE FROM `products`")); }, "ProductsList", "",
         R"({"products":[],"status":true)"},
        {"every user deleted", [] { ASSERT_TRUE(Db().Execute("DELETE FROM `users`")); }, "UsersList", "",
         R"({"users":[],"status":true)"},
        {"every category deleted and one made", [] {
             // The table is already empty here, through the case that deleted the category, so the
             // text kept from "before" has no category in it.
             ASSERT_TRUE(Db().Execute("INSERT INTO `categories` (`id`, `name`, `date_create`, `date_update`) "
                                      "VALUES (8, 'Nová', '', '')"));
         },
         "CategoriesList", "", R"("category_id":"8","name":"Nová")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        SendText(c.Method, c.Members, "before");  // the text of the catalogue before the change is kept
        c.Change();
        const std::string answer = SendText(c.Method, c.Members, "after");
        EXPECT_NE(answer.find(c.Expected), std::string::npos) << answer;
    }
}

TEST_F(CatalogueListsTest, ASynchronisationShowsInTheNextAnswer) {
    SaveMenu();
    // Besides checking the local data, these three requests leave a kept text of each list, which
    // the synchronisation has to replace.
    EXPECT_NE(SendText("ProductsList").find(R"("n":"Minerálka")"), std::string::npos);
    EXPECT_NE(SendText("UsersList").find(R"("name":"Jana Nováková","pin":"1111")"), std::string::npos);
    const std::string categories = SendText("CategoriesList");

    // The cloud's catalogue (quelmar-cloud-sim's demo restaurant) replaces the local one.
    TRestAPI api(Login, AppKey, Device, "BAR", "1.0");
    api.DisplayError = false;
    ASSERT_TRUE(api.SynchronizeUsers());
    ASSERT_TRUE(api.SynchronizeCategories());
    ASSERT_TRUE(api.SynchronizeProducts());

    // Each list is the one the database now gives, as a restart of the server would build it.
    const std::string products = SendText("ProductsList");
    EXPECT_EQ(products.find("Minerálka"), std::string::npos) << products;
    // Compared with the table instead of fixed names, so the test does not depend on what the demo
    // restaurant sells.
    EXPECT_EQ(ProductIdsInDatabaseOrder(), ProductIds(products));
    EXPECT_NE(SendText("CategoriesList"), categories);
    EXPECT_EQ(TJson::parse(SendText("CategoriesList"))["categories"].size(), static_cast<size_t>(Count("categories")));
    const TJson users = TJson::parse(SendText("UsersList")).at("users");
    EXPECT_EQ(users.size(), static_cast<size_t>(Count("users")));
    // The local menu had one user. Without this fixed number the check above would also hold if
    // the synchronisation had written nothing.
    EXPECT_EQ(users.size(), 3u);
}

TEST_F(CatalogueListsTest, TwoRestaurantsKeepTheirOwnLists) {
    SaveMenu();
    const std::string other = "u-lipy";
    {
        TRestaurantScope scope(other);
        // The same login and device are registered in the second restaurant, so one terminal can
        // ask both and "hash" alone tells them apart.
        TClient client;
        client.Assign(TJson{{"api_login", Login}, {"api_app_key", AppKey}, {"device_id", Device},
                            {"application_type", "BAR"}, {"app_ver", "1.0"}});
        ASSERT_TRUE(client.Save());
        // Product id 1 exists in both restaurants under different names, so a list taken from the
        // wrong one is noticed.
        SaveProduct(R"({"pi":1,"ci":1,"n":"Lipový čaj","position":1,"pn":"40","vn":"FULL","vt":"FULL"})");
    }
    auto products = [this](const std::string& aHash) {
        return SendText("ProductsList", R"("hash":")" + aHash + "\"");
    };
    EXPECT_NE(products(Hash).find(R"("n":"Kofola")"), std::string::npos);
    EXPECT_NE(products(other).find(R"("n":"Lipový čaj")"), std::string::npos);

    // A change in one restaurant leaves the other's list as it was, and shows in its own.
    ASSERT_TRUE(Db().Execute("UPDATE `products` SET `name` = 'Kofola 0,5' WHERE `id` = 1"));
    EXPECT_NE(products(Hash).find(R"("n":"Kofola 0,5")"), std::string::npos);
    EXPECT_NE(products(other).find(R"("n":"Lipový čaj")"), std::string::npos);
    {
        // The scope ends with the block, before the next answers are requested.
        TRestaurantScope scope(other);
        ASSERT_TRUE(GetConnection()->Execute("UPDATE `products` SET `name` = 'Lipový čaj s medem'"));
    }
    EXPECT_NE(products(other).find(R"("n":"Lipový čaj s medem")"), std::string::npos);
    EXPECT_NE(products(Hash).find(R"("n":"Kofola 0,5")"), std::string::npos);
}

TEST_F(CatalogueListsTest, ARolledBackChangeLeavesNoTextBehind) {
    SaveMenu();
    // Asked while a change is not yet committed (on the connection that makes it), the list shows
    // the change; rolled back, the change must not be answered from memory.
    std::string inside;
    // Returning false from the lambda rolls the change back and makes InTransaction return false.
    EXPECT_FALSE(Db().InTransaction([&] {
        // EXPECT and not ASSERT, because the lambda returns a bool and ASSERT needs a void
        // function.
        EXPECT_TRUE(Db().Execute("UPDATE `products` SET `name` = 'Nikdy' WHERE `id` = 1"));
        inside = Run("ProductsList")->ToString();
        return false;
    }));
    EXPECT_NE(inside.find(R"("n":"Nikdy")"), std::string::npos) << inside;
    // No list was requested before the transaction, so a text kept from inside it would be the one
    // answered here. Comparing the whole answer shows that "Nikdy" is gone and the old name is
    // back.
    EXPECT_EQ(SendText("ProductsList", "", "after"),
              R"({"products":[)" + Kofola + "," + Mineralka + R"(],"status":true,"request_uuid":"after"})");
}
