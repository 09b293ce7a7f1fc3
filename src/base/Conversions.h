// Value conversions of the database texts and of the JSON exchanged with terminals and the cloud.
// None keeps state; all may run on any thread. The date-time type and its text forms
// (DateTimeToISOStr, DateToISOStr, TimeToISOStr) are in base/DateTime.h.
#pragma once

#include "base/DateTime.h"

#include <stdexcept>
#include <string>

// A text that does not convert to the value asked for.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "YYYY-MM-DD" (anything after a space ignored) to a date at 00:00. Fewer than 8 characters or
// "0000-00-00" give 0; a part that is no number or an impossible date gives 0 with a beep.
TDateTime ISOStrToDate(const std::string& aText);
// "YYYY-MM-DD HH:MM[:SS]" to a date-time; empty text and "0000-00-00 00:00:00" give 0. The date part
// follows ISOStrToDate; a time part that is no valid time of day throws EConvertError, so a date
// alone throws too.
TDateTime ISOStrToDateTime(const std::string& aText);
// A number of minutes as a duration on the zero day: whole minutes (halves to even) from one minute
// up, else seconds. Throws EConvertError when that is no time of day (24 hours or more, negative).
TDateTime GetTimeMinute(long double aMinutes);

// General form with a decimal point whatever the regional separator ("12.5", "3", "-0.25", "1E20");
// empty text for a value that has no decimal form (NaN, infinity).
std::string FloatToSaveStr(long double aValue);
// Reads "12.5" and "12,5" alike; -1 for a text that is no number.
long double MyStrToFloat(const std::string& aText);
// Whether the text, with commas read as points, is a decimal number: sign, digits, fraction, exponent.
bool GetStrIsFloat(const std::string& aText);
// Whether the text is an optional "-" and digits, at most 12 characters in all ("007" yes, "+5" no).
bool GetStrIsInt(const std::string& aText);
// Strict text to Integer: an optional sign and decimal digits within the Integer range; throws
// EConvertError for anything else ("12a", "1.0", "", " 5", "4294967296").
int StrToInt(const std::string& aText);
// StrToInt of an integer text (GetStrIsInt), 0 for any other text: a column that may hold anything.
int IntegerTextOrZero(const std::string& aText);
// "1" or "0".
std::string BooleanToStrInt(bool aValue);
// The stored form of a text: every double quote becomes an apostrophe. The text is then bound as a
// parameter, so nothing else needs escaping.
std::string UpdateStringToSQL(const std::string& aText);

// The operator windows' forms: "1 234,50 Kč" (decimals only when there is a fraction), "2,5 ks".
std::string DisplayPrice(long double aValue);
std::string DisplayCounts(long double aValue);
