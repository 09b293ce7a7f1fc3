/*
 * Reads dates, times and numbers from text and writes numbers back as text. Failure is answered
 * differently: ISOStrToDate beeps and gives 0, StrToInt, GetTimeMinute and the time part of
 * ISOStrToDateTime throw EConvertError, and MyStrToFloat gives -1. The helpers StrictStrToInt and
 * TryStrToTime only report failure and leave their output untouched. Saved numbers carry a decimal
 * point, while the regional routines work with a comma, so the float functions swap the two.
 */
#include "base/Conversions.h"

#include "base/Beep.h"
#include "base/CodePage.h"
#include "base/Regional.h"
#include "base/Rounding.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Optional sign and decimal digits that fit an Integer.
bool StrictStrToInt(const std::string& aText, int& aValue) {
    size_t i = 0;
    if (i < aText.size() && (aText[i] == '-' || aText[i] == '+')) ++i;
    if (i == aText.size()) return false;
    // Checked by hand because strtoll would accept leading blanks and stop quietly at trailing
    // text.
    for (size_t k = i; k < aText.size(); ++k)
        if (aText[k] < '0' || aText[k] > '9') return false;
    // strtoll sets errno on overflow but does not clear it. ERANGE catches what exceeds long long,
    // the limits after it what exceeds int: "2147483648" is refused.
    errno = 0;
    long long v = std::strtoll(aText.c_str(), nullptr, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    aValue = static_cast<int>(v);
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Hours and minutes with optional seconds and milliseconds, ":" between them, spaces around.
bool TryStrToTime(const std::string& aText, TDateTime& aTime) {
    size_t i = 0, n = aText.size();
    while (i < n && aText[i] == ' ') ++i;
    int parts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        size_t start = i;
        // At most nine digits are taken, so the value fits an int; a tenth digit fails in the next
        // test.
        long long v = 0;
        while (i < n && IsDigit(aText[i]) && i - start < 9) v = v * 10 + (aText[i++] - '0');
        if (i == start || (i < n && IsDigit(aText[i]))) return false;
        parts[count++] = static_cast<int>(v);
        if (i < n && aText[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    // A lone number is no time: at least hours and minutes are needed.
    if (count < 2) return false;
    int msec = 0;
    if (count == 3 && i < n && (aText[i] == '.' || aText[i] == ',')) {
        ++i;
        size_t start = i;
        while (i < n && IsDigit(aText[i]) && i - start < 3) msec = msec * 10 + (aText[i++] - '0');
        if (i == start || (i < n && IsDigit(aText[i]))) return false;
        // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500, ".25"
        // becomes 250.
        for (size_t k = i - start; k < 3; ++k) msec *= 10;
    }
    while (i < n && aText[i] == ' ') ++i;
    if (i != n) return false;
    if (!IsValidTime(parts[0], parts[1], parts[2], msec)) return false;
    aTime = EncodeTime(parts[0], parts[1], parts[2], msec);
    return true;
}


}  // namespace

TDateTime ISOStrToDate(const std::string& aText) {
    // Text shorter than eight characters gives 0 without a beep; "2024-5-7" is just long enough.
    if (Utf8Length(aText) < 8) return 0;
    std::string rest = aText;
    auto takeUntilDash = [&rest]() {
        size_t p = rest.find('-');
        // Without a dash the part is empty and the rest stays whole, so "20240517" lands in the
        // day, fails the date test and beeps.
        if (p == std::string::npos) return std::string();
        std::string part = rest.substr(0, p);
        rest.erase(0, p + 1);
        return part;
    };
    std::string year = takeUntilDash();
    std::string month = takeUntilDash();
    size_t space = rest.find(' ');
    std::string day = space == std::string::npos ? rest : rest.substr(0, space);

    int y = 0, m = 0, d = 0;
    // An empty part keeps its 0 and is no error by itself.
    bool ok = (year.empty() || StrictStrToInt(year, y)) && (month.empty() || StrictStrToInt(month, m)) &&
              (day.empty() || StrictStrToInt(day, d));
    // A date of zeros such as "0000-00-00" means no date and passes silently.
    if (ok && y == 0 && m == 0 && d == 0) return 0;
    if (!ok || !IsValidDate(y, m, d)) {
        Beep();
        return 0;
    }
    return EncodeDate(y, m, d);
}

TDateTime ISOStrToDateTime(const std::string& aText) {
    if (aText.empty()) return 0;
    // The form the database stores, "YYYY-MM-DD HH:MM:SS", read directly when it is a valid moment;
    // anything else takes the general way below.
    if (aText.size() == 19 && aText[4] == '-' && aText[7] == '-' && aText[10] == ' ' && aText[13] == ':' &&
        aText[16] == ':') {
        bool digits = true;
        // Computes a number even from non-digits, so no result may be used before the shared
        // digits flag, gathered over all six calls, is tested.
        auto number = [&](size_t aFrom, size_t aLength) {
            int v = 0;
            for (size_t k = aFrom; k < aFrom + aLength; ++k) {
                digits = digits && IsDigit(aText[k]);
                v = v * 10 + (aText[k] - '0');
            }
            return v;
        };
        const int y = number(0, 4), m = number(5, 2), d = number(8, 2);
        const int h = number(11, 2), n = number(14, 2), sec = number(17, 2);
        // A zero date is left to the general way, which gives just the time: "0000-00-00 12:30:00"
        // becomes 12:30.
        if (digits && (y != 0 || m != 0 || d != 0) && IsValidDate(y, m, d) && IsValidTime(h, n, sec, 0))
            return EncodeDate(y, m, d) + EncodeTime(h, n, sec, 0);
    }
    TDateTime date = ISOStrToDate(aText);
    size_t space = aText.find(' ');
    // Without a space the whole text is tried as the time: "12:30" gives that time with date 0,
    // while a date alone throws.
    std::string rest = space == std::string::npos ? aText : aText.substr(space + 1);
    TDateTime time = 0;
    if (!TryStrToTime(rest, time)) throw EConvertError("'" + rest + "' is not a valid time");
    return date + time;
}

TDateTime GetTimeMinute(long double aMinutes) {
    long double m = aMinutes;
    long double hours = 0;
    // Splits off the hours: 135 gives 2 hours and leaves 15. The remainder is below 60, so for
    // ordinary values the loop runs once.
    while (m >= 60) {
        hours = std::floor(m / 60);
        m = m - 60 * hours;
    }
    long double minutes = 0, seconds = 0;
    // Seconds are filled only when less than a minute is left: 0.25 gives 15 seconds, while 15.7
    // is rounded to 16 minutes.
    if (m >= 1)
        minutes = RoundToWhole(m);
    else
        seconds = RoundToWhole(m * 60);
    // Negative input and 1440 minutes or more throw here. The test is written as a negation so
    // that a NaN, which fails the comparisons, throws as well.
    if (!(hours < 24 && minutes < 60 && seconds >= 0 && seconds < 60))
        throw EConvertError("Invalid argument to time encode");
    return EncodeTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds), 0);
}

std::string FloatToSaveStr(long double aValue) {
    // Infinity and NaN are saved as empty text.
    if (!std::isfinite(aValue)) return "";
    std::string s = FloatToStrRegional(aValue);
    for (char& c : s)
        if (c == ',') c = '.';
    return s;
}

long double MyStrToFloat(const std::string& aText) {
    std::string s = aText;
    for (char& c : s)
        if (c == '.') c = ',';
    long double v = 0;
    // The -1 stands for unreadable text as well as for the value -1.
    return TryStrToFloatRegional(s, v) ? v : -1;
}

bool GetStrIsFloat(const std::string& aText) {
    size_t i = 0, n = aText.size();
    while (i < n && aText[i] == ' ') ++i;
    while (n > i && aText[n - 1] == ' ') --n;
    if (i < n && (aText[i] == '+' || aText[i] == '-')) ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < n && IsDigit(aText[i])) ++i, ++intDigits;
    if (i < n && (aText[i] == '.' || aText[i] == ',')) {
        ++i;
        while (i < n && IsDigit(aText[i])) ++i, ++fracDigits;
    }
    // One digit on either side of the mark is enough: ".5" and "5," pass, "." does not.
    if (intDigits + fracDigits == 0) return false;
    if (i < n && (aText[i] == 'e' || aText[i] == 'E')) {
        ++i;
        if (i < n && (aText[i] == '+' || aText[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && IsDigit(aText[i])) ++i, ++expDigits;
        // An exponent mark needs digits after it, so "1e" is refused.
        if (expDigits == 0) return false;
    }
    return i == n;
}

bool GetStrIsInt(const std::string& aText) {
    if (aText.empty() || aText == "-" || aText.size() > 12) return false;
    // A leading plus is refused here, although StrToInt accepts one.
    if (aText[0] != '-' && !IsDigit(aText[0])) return false;
    for (size_t i = 1; i < aText.size(); ++i)
        if (!IsDigit(aText[i])) return false;
    return true;
}

int StrToInt(const std::string& aText) {
    int value = 0;
    if (!StrictStrToInt(aText, value)) throw EConvertError("'" + aText + "' is not a valid integer value");
    return value;
}

int IntegerTextOrZero(const std::string& aText) {
    // The form is tested first because StrToInt throws on text such as "abc" or on empty text,
    // which give 0 here.
    return GetStrIsInt(aText) ? StrToInt(aText) : 0;
}

std::string BooleanToStrInt(bool aValue) { return aValue ? "1" : "0"; }

std::string UpdateStringToSQL(const std::string& aText) {
    std::string s = aText;
    for (char& c : s)
        if (c == '"') c = '\'';
    return s;
}

std::string DisplayPrice(long double aValue) {
    // Whole amounts show no decimals and others two: 12 has none, 12.5 has two. The finite test
    // keeps NaN, which differs even from itself, out of the two-decimal case.
    int digits = std::isfinite(aValue) && aValue != std::nearbyint(aValue) ? 2 : 0;
    return FloatToStrCurrency(aValue, digits);
}

std::string DisplayCounts(long double aValue) { return FloatToStrRegional(aValue) + " ks"; }
