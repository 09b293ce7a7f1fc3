/*
 * Converts between numbers and decimal-comma text by way of the C functions' point form, swapping
 * the separator after formatting and before parsing.
 */
#include "platform/Regional.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

std::string FloatToStrRegional(long double aValue) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", aValue);
    std::string s(buf);
    if (s == "-0") s = "0";
    for (char& c : s)
        if (c == '.') c = DecimalSeparator;
    return s;
}

bool TryStrToFloatRegional(const std::string& aText, long double& aValue) {
    size_t b = 0, e = aText.size();
    while (b < e && (aText[b] == ' ' || aText[b] == '\t')) ++b;
    while (e > b && (aText[e - 1] == ' ' || aText[e - 1] == '\t')) --e;
    if (b == e) return false;
    std::string s = aText.substr(b, e - b);
    for (char c : s) {
        // Refused before commas become points, or "1.5" would pass as a number.
        if (c == '.') return false;
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    }
    for (char& c : s)
        if (c == DecimalSeparator) c = '.';
    char* end = nullptr;
    errno = 0;
    long double v = std::strtold(s.c_str(), &end);
    // "1,2,3" has become "1.2.3", where strtold stops at the second point and leaves a rest. On
    // failure aValue keeps its old value.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
    aValue = v;
    return true;
}
