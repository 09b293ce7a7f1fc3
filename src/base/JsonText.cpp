/*
 * Counts brackets in one pass over the raw text, without checking that they pair up, and parses
 * only when the deepest count is within the limit.
 */
#include "base/JsonText.h"

#include "base/JsonStringScan.h"

#include <algorithm>
#include <stdexcept>

size_t JsonNestingDepth(const std::string& aText) {
    size_t depth = 0, deepest = 0;
    TJsonStringScan strings;
    for (char c : aText) {
        if (strings.Inside(c)) continue;
        if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == '}' || c == ']') && depth > 0) {
            // A closing bracket at depth 0 is passed over, since the unsigned count would wrap:
            // "]][" gives 1.
            --depth;
        }
    }
    return deepest;
}

TJson ParseJsonText(const std::string& aText, bool aAllowExceptions) {
    if (JsonNestingDepth(aText) > MaxJsonDepth) {
        if (!aAllowExceptions) return TJson(TJson::value_t::discarded);
        throw std::runtime_error("JSON nested deeper than " + std::to_string(MaxJsonDepth) + " levels");
    }
    return TJson::parse(aText, nullptr, aAllowExceptions);
}
