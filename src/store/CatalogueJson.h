// Member readers shared by the catalogue records (categories, products, users, currencies) when
// they read themselves from the cloud's or a terminal's JSON.
#pragma once

#include "base/ServerApiResponse.h"

#include <exception>
#include <string>

// The JSON literal true (not the string "true").
bool IsJsonTrue(const TJson& aValue);
// The value text as an Integer: optional sign and digits only; throws EConvertError otherwise.
int JsonStrictInt(const TJson& aValue);
// The value text as a decimal number with "." or "," as separator; throws EConvertError otherwise.
long double JsonDecimal(const TJson& aValue);
// A JSON value that must be an object; throws otherwise.
const TJson& JsonObject(const TJson& aValue, const char* aName);
// The log lines of a rejected record: the stack trace and the message to "error.log", then
// aMessage with the message and "Obsah JSONu: " with the JSON text to the operator log.
void LogRejectedJson(const std::string& aMessage, const std::exception& aException, const TJson& aJson);
