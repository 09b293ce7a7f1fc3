/*
 * Builds a load-test catalogue by copying the demo's first restaurant and replacing its account,
 * hash, name, categories, products and stock. The generated values derive from running numbers, so
 * the same demo and options give the same catalogue.
 */
#include "CatalogueSeed.h"

#include <stdexcept>

namespace bench {

nlohmann::ordered_json BenchSeed(const nlohmann::ordered_json& aDemo, const TSeedOptions& aOptions) {
    using TJson = nlohmann::ordered_json;
    if (!aDemo.contains("restaurants") || aDemo["restaurants"].empty())
        throw std::runtime_error("the demo seed holds no restaurant");
    // A copy, so aDemo stays as it was; fields not overwritten below keep the demo's values.
    TJson restaurant = aDemo["restaurants"][0];
    restaurant["accounts"] = TJson::array({{{"login", aOptions.Login}, {"app_key", aOptions.AppKey},
                                            {"devices", TJson::array()}}});
    restaurant["restaurant"]["restaurant_hash"] = aOptions.Hash;
    restaurant["restaurant"]["name"] = "Zátěžová restaurace";

    const char* colors[] = {"#3366CC", "#CC3333", "#33AA55", "#AA7700", "#7744BB"};
    const char* vats[] = {"FULL", "REDUCED", "REDUCED2", "REDUCED3", "NONE"};
    const int categoryCount = 20;
    TJson categories = TJson::array();
    for (int c = 1; c <= categoryCount; ++c)
        categories.push_back({{"category_id", std::to_string(c)},
                              {"name", "Kategorie " + std::to_string(c) + " – nápoje a jídla"},
                              {"color", colors[c % 5]},
                              {"position", std::to_string(c)},
                              {"description", "Zkušební kategorie č. " + std::to_string(c)},
                              {"date_create", "2024-01-15 10:00:00"},
                              {"date_update", "2024-01-15 10:00:00"}});
    restaurant["categories"] = categories;

    TJson products = TJson::array();
    for (int p = 1; p <= aOptions.Products; ++p) {
        // Products go round the categories: 1 to 20 fill categories 1 to 20 and 21 returns to 1.
        // The position grows by one each round, so product 21 gets position 2.
        const int category = (p - 1) % categoryCount + 1;
        // Stays within 20 to 499: product 1 costs 27, and product 70 costs 20 + 490 % 480 = 30.
        const int price = 20 + (p * 7) % 480;
        TJson product = {{"product_id", std::to_string(p)},
                         {"category_id", std::to_string(category)},
                         {"name", "Položka č. " + std::to_string(p) + " – řízek s bramborem"},
                         {"position", std::to_string((p - 1) / categoryCount + 1)},
                         {"price_normal", std::to_string(price)},
                         {"price_reduced", std::to_string(price - 2)},
                         {"ean", std::to_string(8590000000000LL + p)},
                         {"plu", std::to_string(1000 + p)}};
        // Every third product also has a half portion, priced from an integer division: product 3
        // costs 41, so its half is 25, or 23.5 reduced.
        if (p % 3 == 0)
            product["half"] = {{"enabled", true},
                               {"price_normal", std::to_string(price / 2 + 5)},
                               {"price_reduced", std::to_string(price / 2 + 3) + ".5"}};
        else
            product["half"] = {{"enabled", false}};
        product["vat"] = {{"normal", vats[p % 5]}, {"takeaway", vats[(p + 1) % 5]}};
        product["on_table_close"] = {{"auto_print", p % 4 == 0}};
        // Must follow the same formula as the categories' color above, or the two would disagree.
        product["category_color"] = colors[category % 5];
        products.push_back(std::move(product));
    }
    restaurant["products"] = std::move(products);
    restaurant["stock"] = TJson::object();
    return TJson{{"restaurants", TJson::array({restaurant})}};
}

}  // namespace bench
