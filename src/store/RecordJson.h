// Reading record fields from the members of a JSON object, the way terminals and the cloud send
// them: every value is taken as its text (a string's contents, a number or literal as written).
// Integers go through JsonStrictInt (CatalogueJson.h). The throwing readers end the record's Assign, which then clears the record and answers false.
#pragma once

#include "base/JsonValues.h"
#include "base/ServerApiResponse.h"
#include "store/CatalogueJson.h"

#include <string>

// True for the text "1" or the literal true.
bool JsonIsTrue(const TJson& aValue);
// A number written with the decimal comma (the regional form); throws EConvertError otherwise,
// also for a decimal point.
long double StrToFloatRegionalStrict(const std::string& aText);
// Sets aField from the regional form only when the text passes GetStrIsFloat (so "x" keeps the old
// value); a text that passes but is not in the regional form ("1.5") throws.
void ReadFloatIfNumber(const TJson& aValue, long double& aField);
