/*
 * Implements the Windows clock and calendar calls on POSIX. Times are counted in 100-nanosecond
 * ticks since 1601-01-01 UTC, and SYSTEMTIME fields are converted to and from that count through a
 * day number where 1601-01-01 is day 0. GetSystemTime reads the real-time clock through
 * GetSystemTimeAsFileTime and splits the result with FileTimeToSystemTime. Both conversions accept
 * only the years 1601 to 30827.
 */
#include <ctime>

#include "platform/Clock.h"
#include "platform/WinTime.h"

namespace {

constexpr uint64_t kTicksPerMillisecond = 10000;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1601-01-01 of a Gregorian date (the classic civil-date algorithm, eras of 400 years).
int64_t DaysFromCivil(int year, int month, int day) {
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before. Worked for 1601-01-01: y = 1600, era 4, yearOfEra 0,
    // monthFromMarch 10 and dayOfYear 306, so daysFrom0000 = 4 * 146097 + 306 = 584694, which the
    // return makes day 0.
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = y / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
    const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t daysFrom0000 = era * 146097 + dayOfEra;
    // 0000-03-01 based count shifted so that 1601-01-01 is day 0.
    return daysFrom0000 - 584694;
}

void CivilFromDays(int64_t days, int* year, int* month, int* day) {
    // This is the inverse of DaysFromCivil. Day 0 maps back through z = 584694, era 4, dayOfEra
    // 306, yearOfEra 0 and monthFromMarch 10 to day 1, month 1 and year 1600 + 1 = 1601.
    const int64_t z = days + 584694;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    *month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

}  // namespace

void GetSystemTimeAsFileTime(FILETIME* time) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Moving the 1970 epoch back to 1601 adds 134774 * 86400 = 11644473600 seconds, and tv_nsec /
    // 100 drops the nanoseconds finer than one tick.
    const uint64_t ticks =
        static_cast<uint64_t>(now.tv_sec + kDaysFrom1601To1970 * kSecondsPerDay) * kTicksPerSecond +
        static_cast<uint64_t>(now.tv_nsec) / 100;
    *time = Quillmark::Platform::FileTimeFromTicks(ticks);
}

void GetSystemTime(SYSTEMTIME* time) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, time);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) {
    const SYSTEMTIME& t = *systemTime;
    // Every field is checked against its calendar range, leap days included, so 29 February passes
    // only in leap years; wDayOfWeek is neither read nor checked.
    if (t.wYear < kFirstYear || t.wYear > kLastYear || t.wMonth < 1 || t.wMonth > 12 ||
        t.wDay < 1 || t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999) {
        return FALSE;
    }
    const int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay);
    const uint64_t seconds =
        static_cast<uint64_t>(days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60 + t.wSecond);
    *fileTime = Quillmark::Platform::FileTimeFromTicks(seconds * kTicksPerSecond +
                                                       t.wMilliseconds * kTicksPerMillisecond);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
    const uint64_t ticks = Quillmark::Platform::FileTimeTicks(*fileTime);
    // Windows refuses file times with the top bit set; so do we.
    if (ticks >> 63) {
        return FALSE;
    }
    const uint64_t seconds = ticks / kTicksPerSecond;
    const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
    const uint64_t secondOfDay = seconds % kSecondsPerDay;
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, &year, &month, &day);
    // Ticks below 2^63 can still reach past the year 30827, and this range check refuses those.
    if (year > kLastYear) {
        return FALSE;
    }
    SYSTEMTIME& t = *systemTime;
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    // 1601-01-01 was a Monday.
    t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    t.wHour = static_cast<WORD>(secondOfDay / 3600);
    t.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    t.wSecond = static_cast<WORD>(secondOfDay % 60);
    t.wMilliseconds = static_cast<WORD>(ticks / kTicksPerMillisecond % 1000);
    return TRUE;
}

namespace Quillmark::Platform {

// The C library reads the clock without a system call: nothing to save by reusing readings.
void ReadSystemClock(FILETIME* time) { GetSystemTimeAsFileTime(time); }

bool SystemClockReusesReadings() { return false; }

}  // namespace Quillmark::Platform
