// Date-time of the whole server: a day count from 1899-12-30 00:00 with the time of day as fraction.
// A value not above 1000 means "not set" everywhere.
#pragma once

#include <ctime>
#include <functional>
#include <string>

using TDateTime = double;

constexpr TDateTime DateTimeNotSetLimit = 1000.0;
constexpr double MSecsPerDay = 86400000.0;

inline bool IsDateTimeSet(TDateTime a) { return a > DateTimeNotSetLimit; }

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Calendar checks.
bool IsValidDate(int aYear, int aMonth, int aDay);
bool IsValidTime(int aHour, int aMinute, int aSecond, int aMSec);

// Encodes a valid calendar date and time; the caller checks validity first.
TDateTime EncodeDateTime(const TDateTimeParts& aParts);
TDateTime EncodeDate(int aYear, int aMonth, int aDay);
TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMSec);
// Splits a date-time; milliseconds are truncated, never rounded up into the next second.
TDateTimeParts DecodeDateTime(TDateTime a);
// The local date and time of a moment given in seconds since the epoch; a leap second reads as :59.
TDateTimeParts LocalDateTimeParts(std::time_t aSeconds);
// The moment (seconds since the epoch) that the local date and time aParts stand for, with the
// daylight saving in force then; aOffset, when given, receives that time's offset from UTC in seconds.
std::time_t LocalMoment(const TDateTimeParts& aParts, long* aOffset = nullptr);

// The current local time. Tests may replace the clock.
TDateTime Now();
void SetClockForTesting(std::function<TDateTime()> aClock);  // empty function restores the real clock

// Time spans.
inline TDateTime MinutesSpan(double aMinutes) { return aMinutes / 1440.0; }
inline TDateTime SecondsSpan(double aSeconds) { return aSeconds / 86400.0; }

// "YYYY-MM-DD HH:MM:SS"; the form of the database, the JSON and the logs.
std::string DateTimeToISOStr(TDateTime a);
std::string DateToISOStr(TDateTime a);
std::string TimeToISOStr(TDateTime a);
// "hh:nn:ss.zzz"
std::string TimeWithMSecs(TDateTime a);
// Czech short date "dd.mm.yyyy"
std::string ShortDateStr(TDateTime a);
