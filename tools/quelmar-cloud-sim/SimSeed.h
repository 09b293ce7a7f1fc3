// The restaurants the cloud stand-in serves: the built-in demo or a seed file of the same form.
#pragma once

#include "SimForm.h"

#include <string>
#include <vector>

namespace cloudsim {

struct TSimAccount {
    std::string Login;
    std::string AppKey;
    std::vector<std::string> Devices; // empty: any device identifier
};

struct TSimRestaurant {
    std::string Hash;
    std::vector<TSimAccount> Accounts;
    TJson Restaurant; // the "restaurant" object of the login answer, as given
    TJson Currencies; // arrays of the catalogue answers, as given
    TJson Users;
    TJson Categories;
    TJson Products;
    TJson Stock; // product id -> quantity on stock
};

// The seed text of the demo restaurant.
const std::string& DemoSeedText();

// Reads a seed document; throws std::runtime_error naming what is wrong.
std::vector<TSimRestaurant> ParseSeed(const TJson& aSeed);

// The EET identity a seed restaurant answers with, from "eet" or the flat "eet_*" members.
bool RestaurantEETEnabled(const TJson& aRestaurant);
std::string RestaurantEETHash(const TJson& aRestaurant);

} // namespace cloudsim
