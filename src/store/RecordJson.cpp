/*
 * Converts JSON values to flags and decimal-comma numbers for the record readers; input that does
 * not fit ends as false, an untouched field or an EConvertError.
 */
#include "store/RecordJson.h"

#include "base/Conversions.h"
#include "base/Regional.h"


bool JsonIsTrue(const TJson& aValue) {
    // The string "true" gives false.
    return (aValue.is_boolean() && aValue.get<bool>()) || JsonValueText(aValue) == "1";
}

long double StrToFloatRegionalStrict(const std::string& aText) {
    long double v = 0;
    if (!TryStrToFloatRegional(aText, v)) throw EConvertError("'" + aText + "' is not a valid floating point value");
    return v;
}

void ReadFloatIfNumber(const TJson& aValue, long double& aField) {
    std::string text = JsonValueText(aValue);
    if (GetStrIsFloat(text)) aField = StrToFloatRegionalStrict(text);
}
