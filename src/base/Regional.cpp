/*
 * Writes and reads numbers with a separator put in by this code. FloatToStrGeneral tries the quick
 * path for hundredths first and otherwise takes apart the exponent form from snprintf; the
 * currency form rounds, groups and adds the unit by itself. The code relies on snprintf and
 * strtold using a decimal point, which it replaces on the way out and puts in on the way in.
 */
#include "base/Regional.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The text of a value that lies within a hair of a whole number of hundredths below 1e13 (most
// amounts): those 15 significant digits are the hundredths themselves, so no general formatting
// is needed. Answers false for every other value.
bool HundredthsText(long double aValue, char aDecimalSeparator, std::string& aText) {
    const long double magnitude = std::fabs(aValue);
    // Written as a negation so that NaN fails too. Below 1e13 the hundredths stay below 1e15, that
    // is within 15 digits.
    if (!(magnitude >= 0.01L && magnitude < 1e13L)) return false;
    const long long hundredths = std::llround(magnitude * 100);
    // Far below half a unit of the fifteenth significant digit, so rounding to 15 digits lands on it.
    if (std::fabs(magnitude - static_cast<long double>(hundredths) / 100) > magnitude * 1e-16L) return false;
    char buf[32];
    char* end = buf + sizeof buf;
    // Filled from the back. 1234.05 gives 123405 hundredths: "5", "0", the separator, then "4",
    // "3", "2", "1". For 21.5 the fraction is 50, its last zero is skipped and "21,5" results.
    char* p = end;
    long long whole = hundredths / 100;
    int fraction = static_cast<int>(hundredths % 100);
    if (fraction != 0) {
        if (fraction % 10 != 0) *--p = static_cast<char>('0' + fraction % 10);
        *--p = static_cast<char>('0' + fraction / 10);
        *--p = aDecimalSeparator;
    }
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (aValue < 0) *--p = '-';
    aText.assign(p, end);
    return true;
}

}  // namespace

std::string FloatToStrGeneral(long double aValue, char aDecimalSeparator) {
    constexpr int Precision = 15;
    if (std::isnan(aValue)) return "NAN";
    if (std::isinf(aValue)) return aValue < 0 ? "-INF" : "INF";
    if (aValue == 0) return "0";
    if (std::string text; HundredthsText(aValue, aDecimalSeparator, text)) return text;
    // Rounded significant digits and the decimal exponent of the first one.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*Le", Precision - 1, std::fabs(aValue));
    std::string text(buf);
    size_t e = text.find('e');
    // Drops the point: 1234.567 prints as "1.23456700000000e+03", which leaves the digits
    // "1234567" and exponent 3, so four digits go before the separator.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    int exponent = std::atoi(text.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = aValue < 0 ? "-" : "";
    if (exponent >= Precision || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) out.append(1, aDecimalSeparator).append(digits, 1);
        out.append("E").append(std::to_string(exponent));
    } else if (exponent >= 0) {
        size_t intLen = static_cast<size_t>(exponent) + 1;
        // Too few digits for the whole part are filled up with zeros: 2e13 has the digit "2" and
        // exponent 13, so 13 zeros follow.
        if (digits.size() <= intLen) {
            out.append(digits).append(intLen - digits.size(), '0');
        } else {
            out.append(digits, 0, intLen).append(1, aDecimalSeparator).append(digits, intLen);
        }
    } else {
        // 0.00125 has exponent -3, so two zeros stand between the separator and "125".
        out.append("0").append(1, aDecimalSeparator).append(static_cast<size_t>(-exponent - 1), '0').append(digits);
    }
    return out;
}

std::string FloatToStrRegional(long double aValue) { return FloatToStrGeneral(aValue, DecimalSeparator); }

std::string FloatToStrCurrency(long double aValue, int aDigits) {
    if (!std::isfinite(aValue)) return FloatToStrGeneral(aValue, DecimalSeparator) + " Kč";
    if (aDigits < 0) aDigits = 0;
    // At most 10 significant digits, as the currency format keeps.
    char buf[128];
    // Rounding happens twice: 123456789.26 first becomes 123456789.3, then two decimals give "123
    // 456 789,30 Kč".
    std::snprintf(buf, sizeof buf, "%.9Le", aValue);
    long double rounded = std::strtold(buf, nullptr);
    std::snprintf(buf, sizeof buf, "%.*Lf", aDigits, std::fabs(rounded));
    std::string fixed(buf);
    size_t point = fixed.find('.');
    std::string intPart = fixed.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : fixed.substr(point + 1);
    std::string grouped;
    for (size_t i = 0; i < intPart.size(); ++i) {
        // A space goes where the digits left are a multiple of three: "1234567" is split before 6
        // and before 3 remaining digits.
        if (i > 0 && (intPart.size() - i) % 3 == 0) grouped += ' ';
        grouped += intPart[i];
    }
    // No minus when only zeros are left: -0.004 with two decimals gives "0,00 Kč".
    bool negative = rounded < 0 && fixed.find_first_not_of("0.") != std::string::npos;
    std::string out = negative ? "-" : "";
    out += grouped;
    if (!fraction.empty()) out += DecimalSeparator + fraction;
    return out + " Kč";
}

// aValue is written only on success, so a caller's default survives a failed read.
bool TryStrToFloatRegional(const std::string& aText, long double& aValue) {
    size_t b = 0, e = aText.size();
    while (b < e && (aText[b] == ' ' || aText[b] == '\t')) ++b;
    while (e > b && (aText[e - 1] == ' ' || aText[e - 1] == '\t')) --e;
    if (b == e) return false;
    std::string s = aText.substr(b, e - b);
    for (char c : s) {
        if (c == '.') return false;
        // Keeps out other forms strtold would take, such as "inf", "nan" and hexadecimal numbers.
        if (!((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
    }
    for (char& c : s)
        if (c == DecimalSeparator) c = '.';
    char* end = nullptr;
    errno = 0;
    long double v = std::strtold(s.c_str(), &end);
    // The whole text must be used up: "1,5,2" stops at its second separator and fails. ERANGE
    // refuses values too large or too small for the type.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE) return false;
    aValue = v;
    return true;
}
