/*
 * Cuts the first whole value off a growing buffer by counting brackets outside strings, so callers
 * append bytes and call again until it answers false.
 */
#include "JsonStream.h"

#include "base/JsonStringScan.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

bool TakeJsonValue(std::string& aBuffer, std::string& aValue) {
    size_t start = 0;
    while (start < aBuffer.size() && IsBlank(aBuffer[start]))
        ++start;
    if (start == aBuffer.size()) return false;
    if (aBuffer[start] != '{' && aBuffer[start] != '[') {
        size_t next = aBuffer.find_first_of("{[", start);
        if (next == std::string::npos) return false;
        aValue = aBuffer.substr(start, next - start);
        aBuffer.erase(0, next);
        return true;
    }
    // An incomplete value is scanned again from its start on the next call, so no state is kept.
    // In [{"a":"}"}] the depth runs 1, 2, 1, 0.
    int depth = 0;
    TJsonStringScan strings;
    for (size_t i = start; i < aBuffer.size(); ++i) {
        char c = aBuffer[i];
        if (strings.Inside(c)) continue;
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) {
            aValue = aBuffer.substr(start, i + 1 - start);
            aBuffer.erase(0, i + 1);
            return true;
        }
    }
    return false;
}
