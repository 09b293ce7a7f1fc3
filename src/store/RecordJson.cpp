#include "store/RecordJson.h"

#include "platform/Regional.h"
#include "store/Conversions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

std::string JsonText(const TJson& aValue) {
    if (aValue.is_string()) return aValue.get<std::string>();
    return aValue.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

int StrToIntStrict(const std::string& aText) {
    size_t i = !aText.empty() && (aText[0] == '-' || aText[0] == '+') ? 1 : 0;
    bool ok = i < aText.size() && aText.size() - i <= 11;
    for (size_t k = i; ok && k < aText.size(); ++k) ok = aText[k] >= '0' && aText[k] <= '9';
    if (ok) {
        long long v = std::strtoll(aText.c_str(), nullptr, 10);
        if (v >= INT_MIN && v <= INT_MAX) return static_cast<int>(v);
    }
    throw EConvertError("'" + aText + "' is not a valid integer value");
}

int JsonToInt(const TJson& aValue) { return StrToIntStrict(JsonText(aValue)); }

bool JsonIsTrue(const TJson& aValue) {
    return (aValue.is_boolean() && aValue.get<bool>()) || JsonText(aValue) == "1";
}

long double StrToFloatRegionalStrict(const std::string& aText) {
    long double v = 0;
    if (!TryStrToFloatRegional(aText, v)) throw EConvertError("'" + aText + "' is not a valid floating point value");
    return v;
}

void ReadFloatIfNumber(const TJson& aValue, long double& aField) {
    std::string text = JsonText(aValue);
    if (GetStrIsFloat(text)) aField = StrToFloatRegionalStrict(text);
}
