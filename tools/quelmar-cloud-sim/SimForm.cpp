/*
 * Turns URL-encoded text into an ordered field list, finds a field by name, and folds bracketed
 * names into nested JSON. ParseForm decodes names before FormToJson splits them, so brackets sent
 * as %5B and %5D nest as well. Every value stays a text.
 */
#include "SimForm.h"

#include <httplib.h>

namespace cloudsim {

TFormFields ParseForm(const std::string& aText) {
    TFormFields fields;
    size_t pos = 0;
    // For "a=1" the step past the end makes pos 4, beyond the size 3, and the loop stops. A
    // trailing "&" costs one more round with an empty pair, which is skipped.
    while (pos <= aText.size() && !aText.empty()) {
        size_t end = aText.find('&', pos);
        if (end == std::string::npos) end = aText.size();
        std::string pair = aText.substr(pos, end - pos);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            // Splitting comes before decoding, so an encoded "&" or "=" stays inside its value.
            // Only the first "=" separates: "a=b=c" gives "a" the value "b=c".
            TFormField f;
            f.Name = httplib::detail::decode_url(pair.substr(0, eq), true);
            f.Value = eq == std::string::npos ? std::string()
                                              : httplib::detail::decode_url(pair.substr(eq + 1), true);
            fields.push_back(std::move(f));
        }
        pos = end + 1;
    }
    return fields;
}

std::string FormValue(const TFormFields& aFields, const std::string& aName, bool* aFound) {
    for (const auto& f : aFields)
        if (f.Name == aName) {
            if (aFound) *aFound = true;
            return f.Value;
        }
    if (aFound) *aFound = false;
    return {};
}

namespace {

// "desk[5][name]" into {"desk", "5", "name"}; a name with unbalanced brackets stays whole.
std::vector<std::string> SplitName(const std::string& aName) {
    size_t open = aName.find('[');
    if (open == std::string::npos || open == 0 || aName.back() != ']') return {aName};
    std::vector<std::string> keys{aName.substr(0, open)};
    size_t pos = open;
    while (pos < aName.size()) {
        // Text between two groups, as in "a[b]c[d]", makes the whole name one plain key.
        if (aName[pos] != '[') return {aName};
        size_t close = aName.find(']', pos);
        if (close == std::string::npos) return {aName};
        keys.push_back(aName.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    return keys;
}

} // namespace

TJson FormToJson(const TFormFields& aFields) {
    TJson root = TJson::object();
    for (const auto& f : aFields) {
        std::vector<std::string> keys = SplitName(f.Name);
        TJson* node = &root;
        for (size_t k = 0; k < keys.size(); ++k) {
            bool last = k + 1 == keys.size();
            const std::string& key = keys[k];
            // Each "[]" appends a new element, so "r[][x]=1&r[][y]=2" gives two objects in "r",
            // not one.
            if (key.empty() && k > 0) {
                if (!node->is_array()) *node = TJson::array();
                node->push_back(last ? TJson(f.Value) : TJson::object());
                node = &node->back();
            } else {
                // A new child is null and becomes an object here. An earlier plain value gives way
                // too: "a=1&a[b]=2" ends as {"a":{"b":"2"}}.
                if (!node->is_object()) *node = TJson::object();
                TJson& child = (*node)[key];
                if (last) child = f.Value;
                node = &child;
            }
        }
    }
    return root;
}

} // namespace cloudsim
