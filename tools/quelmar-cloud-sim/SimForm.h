// Form fields as the server posts them (application/x-www-form-urlencoded), in their order.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace cloudsim {

using TJson = nlohmann::ordered_json;

struct TFormField {
    std::string Name;
    std::string Value;
};
using TFormFields = std::vector<TFormField>;

// "a=1&b=x%20y" into its fields, order kept; also reads a URL's query text.
TFormFields ParseForm(const std::string& aText);

// The value of the first field of that name, or empty; aFound tells whether it was there.
std::string FormValue(const TFormFields& aFields, const std::string& aName, bool* aFound = nullptr);

// Bracketed names nest: "desk[5][name]=A" gives {"desk":{"5":{"name":"A"}}}, "oid[]=7" appends
// "7" to the array "oid". A later field of the same name replaces the earlier value.
TJson FormToJson(const TFormFields& aFields);

} // namespace cloudsim
