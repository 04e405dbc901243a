// Calendar time and file time. On Windows the conversions are the system's own, which makes the
// exact values below a cross-check of the stand-ins.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "logger/LineHead.h"
#include "platform/WinTime.h"
#include "support/FixedClock.h"

namespace {

using Quillmark::Platform::FileTimeFromTicks;
using Quillmark::Platform::FileTimeTicks;

// One day in 100-nanosecond ticks: 86,400 seconds times 10,000,000 ticks per second.
constexpr uint64_t kTicksPerDay = 864000000000ull;

// One row of the table: a UTC calendar time, its weekday, and its tick count since 1601-01-01. The
// two conversion tests each read every row, one in each direction.
struct CalendarCase {
    int year, month, day, hour, minute, second, millisecond;
    int dayOfWeek;  // 0 = Sunday
    uint64_t ticks;
};

// Tick values computed independently (proleptic Gregorian calendar, 100 ns since 1601-01-01).
const CalendarCase kCalendar[] = {
    {1601, 1, 1, 0, 0, 0, 0, 1, 0ull},
    {1601, 1, 1, 0, 0, 0, 1, 1, 10000ull},
    {1601, 12, 31, 23, 59, 59, 999, 1, 315359999990000ull},
    {1602, 1, 1, 0, 0, 0, 0, 2, 315360000000000ull},
    {1700, 3, 1, 0, 0, 0, 0, 1, 31292352000000000ull},
    {1900, 2, 28, 23, 59, 59, 999, 3, 94405823999990000ull},
    {1900, 3, 1, 0, 0, 0, 0, 4, 94405824000000000ull},
    {1970, 1, 1, 0, 0, 0, 0, 4, 116444736000000000ull},
    {1999, 12, 31, 23, 59, 59, 999, 5, 125911583999990000ull},
    {2000, 1, 1, 0, 0, 0, 0, 6, 125911584000000000ull},
    {2000, 2, 29, 12, 34, 56, 789, 2, 125963012967890000ull},
    {2024, 2, 29, 23, 59, 59, 999, 4, 133537247999990000ull},
    {2026, 12, 31, 16, 0, 0, 0, 4, 134432064000000000ull},
    {2100, 3, 1, 0, 0, 0, 0, 1, 157520160000000000ull},
    {30827, 12, 31, 23, 59, 59, 999, 5, 9223149887999990000ull},
};

using PenholdTest::Calendar;

// Renders every SYSTEMTIME field, the weekday included, into one string. Comparing two results
// therefore compares all eight fields at once, and a failure prints each of them.
std::string Describe(const SYSTEMTIME& t) {
    return std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) +
           " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" +
           std::to_string(t.wSecond) + "." + std::to_string(t.wMilliseconds) + " dow " +
           std::to_string(t.wDayOfWeek);
}

TEST(TimeTest, CalendarToTicksIsExact) {
    for (const CalendarCase& c : kCalendar) {
        // The weekday put in is the right one plus three, modulo seven: 1601-01-01 is a Monday
        // (1), so it goes in as Thursday (4).
        SYSTEMTIME time =
            Calendar(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
        // The day of the week is an output only; a wrong one going in changes nothing.
        time.wDayOfWeek = static_cast<WORD>((c.dayOfWeek + 3) % 7);
        FILETIME fileTime = {};
        ASSERT_TRUE(SystemTimeToFileTime(&time, &fileTime)) << Describe(time);
        EXPECT_EQ(FileTimeTicks(fileTime), c.ticks) << Describe(time);
    }
}

TEST(TimeTest, TicksToCalendarIsExactIncludingTheDayOfWeek) {
    for (const CalendarCase& c : kCalendar) {
        const FILETIME fileTime = FileTimeFromTicks(c.ticks);
        SYSTEMTIME time;
        // Filling the output with 0xAB bytes makes any field the conversion forgets to set show up
        // as a wrong value, not a lucky zero.
        std::memset(&time, 0xAB, sizeof(time));
        ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &time)) << c.ticks;
        SYSTEMTIME expected =
            Calendar(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
        expected.wDayOfWeek = static_cast<WORD>(c.dayOfWeek);
        // Comparing the rendered strings also checks the weekday, which the conversion has to work
        // out from the ticks alone.
        EXPECT_EQ(Describe(time), Describe(expected)) << c.ticks;
    }
}

TEST(TimeTest, TicksWithinAMillisecondAreDropped) {
    // 116444736000000000 is 1970-01-01 in the table. Adding 9,999 ticks stays one tick short of a
    // millisecond (10,000 ticks), so the result must cut to .000 and not round up.
    const FILETIME fileTime = FileTimeFromTicks(116444736000000000ull + 9999);
    SYSTEMTIME time = {};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &time));
    EXPECT_EQ(time.wYear, 1970);
    EXPECT_EQ(time.wSecond, 0);
    EXPECT_EQ(time.wMilliseconds, 0);
}

// The day after 28 February, by adding one day of ticks: the leap-year rule, centuries included.
TEST(TimeTest, DayAfterTheTwentyEighthOfFebruary) {
    struct {
        int year;
        int month;
        int day;
    } const cases[] = {{1700, 3, 1}, {1800, 3, 1},  {1900, 3, 1}, {1904, 2, 29}, {2000, 2, 29},
                       {2023, 3, 1}, {2024, 2, 29}, {2100, 3, 1}, {2400, 2, 29}};
    for (const auto& c : cases) {
        // Noon on 28 February plus exactly one day of ticks must land at noon on the next calendar
        // day. That day is 29 February only in leap years: 1900 and 2100 move on to 1 March, while
        // 2000 and 2400, being divisible by 400, keep 29 February.
        SYSTEMTIME time = Calendar(c.year, 2, 28, 12);
        FILETIME fileTime = {};
        ASSERT_TRUE(SystemTimeToFileTime(&time, &fileTime)) << c.year;
        const FILETIME next = FileTimeFromTicks(FileTimeTicks(fileTime) + kTicksPerDay);
        SYSTEMTIME after = {};
        ASSERT_TRUE(FileTimeToSystemTime(&next, &after)) << c.year;
        EXPECT_EQ(after.wYear, c.year);
        EXPECT_EQ(after.wMonth, c.month) << c.year;
        EXPECT_EQ(after.wDay, c.day) << c.year;
        EXPECT_EQ(after.wHour, 12) << c.year;
    }
}

TEST(TimeTest, FieldsOutsideTheCalendarAreRejected) {
    // Each case pushes one field one step past its limit, such as month 13, 31 April or
    // millisecond 1000. The last case is the day before 1 January 1601, the earliest day that has
    // a tick count.
    const SYSTEMTIME cases[] = {
        Calendar(2024, 0, 1),           Calendar(2024, 13, 1),
        Calendar(2024, 1, 0),           Calendar(2024, 1, 32),
        Calendar(2024, 2, 30),          Calendar(2024, 4, 31),
        Calendar(2024, 1, 1, 24),       Calendar(2024, 1, 1, 0, 60),
        Calendar(2024, 1, 1, 0, 0, 60), Calendar(2024, 1, 1, 0, 0, 0, 1000),
        Calendar(1600, 12, 31),
    };
    for (const SYSTEMTIME& time : cases) {
        FILETIME fileTime = {};
        EXPECT_FALSE(SystemTimeToFileTime(&time, &fileTime)) << Describe(time);
    }
}

TEST(TimeTest, FileTimesWithTheTopBitSetAreRejected) {
    // The smallest count with the top bit set must already fail, while the table's last row, in
    // the year 30827, lies just below it and converts.
    const FILETIME fileTime = FileTimeFromTicks(0x8000000000000000ull);
    SYSTEMTIME time = {};
    EXPECT_FALSE(FileTimeToSystemTime(&fileTime, &time));
}

TEST(TimeTest, SystemTimeReadsTheRealClockToTheMillisecond) {
    FILETIME before = {};
    // GetSystemTime is called between two file-time readings, so its result must fall between
    // them.
    GetSystemTimeAsFileTime(&before);
    SYSTEMTIME now = {};
    GetSystemTime(&now);
    FILETIME after = {};
    GetSystemTimeAsFileTime(&after);

    FILETIME nowTicks = {};
    ASSERT_TRUE(SystemTimeToFileTime(&now, &nowTicks)) << Describe(now);
    const uint64_t ticksPerMillisecond = 10000;
    // The lower bound is rounded down to a whole millisecond, because the calendar form drops
    // sub-millisecond ticks. For example, a reading of 12,345 ticks past a millisecond is compared
    // as 10,000.
    EXPECT_GE(FileTimeTicks(nowTicks),
              FileTimeTicks(before) / ticksPerMillisecond * ticksPerMillisecond);
    EXPECT_LE(FileTimeTicks(nowTicks), FileTimeTicks(after));
    EXPECT_GE(now.wYear, 2024);

    // The day of the week it reports agrees with the date.
    SYSTEMTIME again = {};
    // Converting back works the weekday out from the date, so equality shows that GetSystemTime
    // filled in wDayOfWeek consistently.
    ASSERT_TRUE(FileTimeToSystemTime(&nowTicks, &again));
    EXPECT_EQ(now.wDayOfWeek, again.wDayOfWeek);
}

// Converts the UTC calendar time to a file time and formats it into a buffer of line-head
// capacity, building the string from the length the formatter returns. The conversion's result is
// not checked, so every case must be a valid date.
std::string FormatUtc(Quillmark::TimestampFormatter& formatter, const SYSTEMTIME& utc) {
    FILETIME fileTime = {};
    SystemTimeToFileTime(&utc, &fileTime);
    char out[Quillmark::kLineHeadCapacity];
    const size_t length = formatter.Format(fileTime, out);
    return std::string(out, length);
}

// The expected strings show eight hours added and the month and day written without leading zeros,
// while the time fields are padded, with a space at the end. 16:00 UTC on 31 December 2026 becomes
// midnight on 1 January 2027.
TEST(TimestampTest, UtcPlusEightHoursCarriesTheDate) {
    struct {
        SYSTEMTIME utc;
        const char* expected;
    } const cases[] = {
        {Calendar(2026, 12, 31, 16, 0, 0, 0), "2027-1-1 00:00:00.000 "},
        {Calendar(2026, 12, 31, 15, 59, 59, 999), "2026-12-31 23:59:59.999 "},
        {Calendar(2026, 6, 5, 1, 2, 3, 4), "2026-6-5 09:02:03.004 "},
        {Calendar(2024, 2, 28, 20, 0, 0, 0), "2024-2-29 04:00:00.000 "},
        {Calendar(1601, 1, 1, 0, 0, 0, 0), "1601-1-1 08:00:00.000 "},
    };
    for (const auto& c : cases) {
        // Each case gets a new formatter, so nothing kept from an earlier call can help it.
        Quillmark::TimestampFormatter formatter;
        EXPECT_EQ(FormatUtc(formatter, c.utc), c.expected);
    }
}

// One formatter reused across seconds, forwards and back, as the line writer uses it.
TEST(TimestampTest, ReusedFormatterFollowsEverySecondChange) {
    Quillmark::TimestampFormatter formatter;
    EXPECT_EQ(FormatUtc(formatter, Calendar(2026, 6, 5, 1, 2, 3, 4)), "2026-6-5 09:02:03.004 ");
    // The first two calls share the second 09:02:03 and differ only in milliseconds; the next one
    // crosses into a new second.
    EXPECT_EQ(FormatUtc(formatter, Calendar(2026, 6, 5, 1, 2, 3, 999)), "2026-6-5 09:02:03.999 ");
    EXPECT_EQ(FormatUtc(formatter, Calendar(2026, 6, 5, 1, 2, 4, 0)), "2026-6-5 09:02:04.000 ");
    EXPECT_EQ(FormatUtc(formatter, Calendar(2026, 6, 5, 1, 2, 3, 500)), "2026-6-5 09:02:03.500 ");
    // The last call jumps to a new date, the year included, after several calls on the same day.
    EXPECT_EQ(FormatUtc(formatter, Calendar(2026, 12, 31, 16, 0, 0, 0)), "2027-1-1 00:00:00.000 ");
}

}  // namespace
