// Reading JSON text that arrives from outside (terminal requests, cloud answers). The parser keeps
// its own stack, but copying and writing a value recurse once per level of nesting, so text nested
// deeper than MaxJsonDepth levels is refused as unreadable before anything else touches it.
#pragma once

#include "base/ServerApiResponse.h"

#include <cstddef>
#include <string>

constexpr size_t MaxJsonDepth = 64;

// The deepest nesting of objects and arrays in the text; brackets inside strings do not count.
size_t JsonNestingDepth(const std::string& aText);

// TJson::parse(aText, nullptr, aAllowExceptions), except that text nested deeper than MaxJsonDepth
// throws std::runtime_error (or, without exceptions, gives a discarded value).
TJson ParseJsonText(const std::string& aText, bool aAllowExceptions = true);
