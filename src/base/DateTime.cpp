#include "base/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

std::mutex ClockMutex;
std::function<TDateTime()> TestClock;

// Days from 0001-01-01 (proleptic Gregorian) for the civil date, after H. Hinnant.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

const long long EpochDays1899 = DaysFromCivil(1899, 12, 30);

}  // namespace

bool IsValidDate(int aYear, int aMonth, int aDay) {
    if (aYear < 1 || aYear > 9999 || aMonth < 1 || aMonth > 12 || aDay < 1) return false;
    static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = Days[aMonth - 1];
    bool leap = (aYear % 4 == 0 && aYear % 100 != 0) || aYear % 400 == 0;
    if (aMonth == 2 && leap) max = 29;
    return aDay <= max;
}

bool IsValidTime(int aHour, int aMinute, int aSecond, int aMSec) {
    return aHour >= 0 && aHour < 24 && aMinute >= 0 && aMinute < 60 && aSecond >= 0 && aSecond < 60 &&
           aMSec >= 0 && aMSec < 1000;
}

TDateTime EncodeDate(int aYear, int aMonth, int aDay) {
    return static_cast<double>(DaysFromCivil(aYear, static_cast<unsigned>(aMonth), static_cast<unsigned>(aDay)) -
                               EpochDays1899);
}

TDateTime EncodeTime(int aHour, int aMinute, int aSecond, int aMSec) {
    return ((aHour * 3600.0 + aMinute * 60.0 + aSecond) * 1000.0 + aMSec) / MSecsPerDay;
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
    TDateTime date = EncodeDate(p.Year, p.Month, p.Day);
    TDateTime time = EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
    // Before the zero day the fraction counts the other way (the platform's convention).
    return date >= 0 ? date + time : date - time;
}

TDateTimeParts DecodeDateTime(TDateTime a) {
    TDateTimeParts r;
    double days = std::trunc(a);
    double frac = std::fabs(a - days);
    // Milliseconds of the day, rounded to the nearest millisecond of the stored double but
    // never carried into the next day.
    long long ms = static_cast<long long>(std::floor(frac * MSecsPerDay + 0.5));
    if (ms >= static_cast<long long>(MSecsPerDay)) ms = static_cast<long long>(MSecsPerDay) - 1;
    CivilFromDays(static_cast<long long>(days) + EpochDays1899, r.Year, r.Month, r.Day);
    r.Hour = static_cast<int>(ms / 3600000);
    r.Minute = static_cast<int>(ms / 60000 % 60);
    r.Second = static_cast<int>(ms / 1000 % 60);
    r.MSec = static_cast<int>(ms % 1000);
    return r;
}

std::time_t LocalMoment(const TDateTimeParts& aParts, long* aOffset) {
    std::tm local{};
    local.tm_year = aParts.Year - 1900;
    local.tm_mon = aParts.Month - 1;
    local.tm_mday = aParts.Day;
    local.tm_hour = aParts.Hour;
    local.tm_min = aParts.Minute;
    local.tm_sec = aParts.Second;
    local.tm_isdst = -1;
    const std::time_t moment = std::mktime(&local);
    if (aOffset) *aOffset = local.tm_gmtoff;
    return moment;
}

TDateTimeParts LocalDateTimeParts(std::time_t aSeconds) {
    std::tm local{};
    localtime_r(&aSeconds, &local);
    TDateTimeParts p;
    p.Year = local.tm_year + 1900;
    p.Month = local.tm_mon + 1;
    p.Day = local.tm_mday;
    p.Hour = local.tm_hour;
    p.Minute = local.tm_min;
    p.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return p;
}

TDateTime Now() {
    {
        std::lock_guard<std::mutex> lock(ClockMutex);
        if (TestClock) return TestClock();
    }
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    TDateTimeParts p = LocalDateTimeParts(static_cast<std::time_t>(ms / 1000));
    p.MSec = static_cast<int>(ms % 1000);
    return EncodeDateTime(p);
}

void SetClockForTesting(std::function<TDateTime()> aClock) {
    std::lock_guard<std::mutex> lock(ClockMutex);
    TestClock = std::move(aClock);
}

std::string DateToISOStr(TDateTime a) {
    TDateTimeParts p = DecodeDateTime(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.Year, p.Month, p.Day);
    return buf;
}

std::string TimeToISOStr(TDateTime a) {
    TDateTimeParts p = DecodeDateTime(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.Hour, p.Minute, p.Second);
    return buf;
}

std::string DateTimeToISOStr(TDateTime a) { return DateToISOStr(a) + " " + TimeToISOStr(a); }

std::string TimeWithMSecs(TDateTime a) {
    TDateTimeParts p = DecodeDateTime(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.Hour, p.Minute, p.Second, p.MSec);
    return buf;
}

std::string ShortDateStr(TDateTime a) {
    TDateTimeParts p = DecodeDateTime(a);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", p.Day, p.Month, p.Year);
    return buf;
}
