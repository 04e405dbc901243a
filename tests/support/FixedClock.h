#pragma once
// Replaces the library's clock with a fixed UTC time for one scope, so lines can be compared byte
// for byte.

#include <cstdint>
#include <string>

#include "platform/SystemHooks.h"
#include "platform/WinTime.h"

namespace PenholdTest {

// A UTC calendar time from its fields; the day of the week is left 0.
SYSTEMTIME Calendar(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int millisecond = 0);

// The time every golden line carries: 2026-03-03 01:05:02.045 UTC, which the line writer stamps
// at UTC+08:00 as kStamp.
struct ClockTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
    int millisecond;
};
constexpr ClockTime kTestTime = {2026, 3, 3, 1, 5, 2, 45};
inline const std::string kStamp = "2026-3-3 09:05:02.045 ";

class FixedClock {
public:
    // At the fixed test time, kTestTime.
    FixedClock();
    // year-month-day hour:minute:second.millisecond, UTC.
    FixedClock(int year, int month, int day, int hour, int minute, int second, int millisecond);
    ~FixedClock();
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;

    void Set(int year, int month, int day, int hour, int minute, int second, int millisecond);

private:
    Quillmark::Platform::SystemHooks m_saved;
};

// Restores every system hook when it goes, whatever a test replaced.
class HookRestorer {
public:
    HookRestorer() : m_saved(Quillmark::Platform::g_systemHooks) {}
    ~HookRestorer() { Quillmark::Platform::g_systemHooks = m_saved; }
    HookRestorer(const HookRestorer&) = delete;
    HookRestorer& operator=(const HookRestorer&) = delete;

private:
    Quillmark::Platform::SystemHooks m_saved;
};

}  // namespace PenholdTest
