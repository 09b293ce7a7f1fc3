/*
 * Reads single JSON values strictly: the integer, decimal and object readers throw on a value of
 * the wrong form, and LogRejectedJson records such a failure without throwing itself.
 */
#include "store/CatalogueJson.h"

#include "base/Conversions.h"
#include "base/JsonValues.h"
#include "base/Regional.h"
#include "base/ServerLog.h"

#include <stdexcept>

bool IsJsonTrue(const TJson& aValue) { return aValue.is_boolean() && aValue.get<bool>(); }

int JsonStrictInt(const TJson& aValue) { return StrToInt(JsonValueText(aValue)); }

long double JsonDecimal(const TJson& aValue) {
    std::string text = JsonValueText(aValue);
    // "12.5" is parsed as "12,5"; the error below quotes the text as it came.
    for (char& c : text)
        if (c == '.') c = ',';
    long double value = 0;
    if (!TryStrToFloatRegional(text, value))
        throw EConvertError("'" + JsonValueText(aValue) + "' is not a valid floating point value");
    return value;
}

// Returns aValue itself, not a copy, so the result lives only as long as the argument.
const TJson& JsonObject(const TJson& aValue, const char* aName) {
    if (!aValue.is_object()) throw std::runtime_error(std::string("JSON value \"") + aName + "\" is not an object");
    return aValue;
}

void LogRejectedJson(const std::string& aMessage, const std::exception& aException, const TJson& aJson) {
    try {
        LogException("", aException);
        GetFormServerLog().ShowLog(aMessage + aException.what(), LOG_LEVEL_HIGH);
        // Invalid UTF-8 is replaced, since dump would otherwise throw and this line would be lost.
        GetFormServerLog().ShowLog("Obsah JSONu: " + aJson.dump(-1, ' ', false, TJson::error_handler_t::replace),
                                   LOG_LEVEL_HIGH);
    } catch (...) {
    }
}
