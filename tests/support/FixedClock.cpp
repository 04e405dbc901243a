/*
 * Points the library's time hook at one process-wide atomic tick count, which Set fills from UTC
 * calendar fields. FixedClock copies the whole hook table when built and writes it back when
 * destroyed, so any other hooks changed inside its scope are undone too.
 */
#include "support/FixedClock.h"

#include <atomic>

namespace PenholdTest {

namespace {

// One value for all instances: a Set on any FixedClock changes what every read returns.
std::atomic<uint64_t> g_fixedTicks{0};

void ReadFixedClock(FILETIME* time) {
    *time = Quillmark::Platform::FileTimeFromTicks(g_fixedTicks.load());
}

}  // namespace

SYSTEMTIME Calendar(int year, int month, int day, int hour, int minute, int second,
                    int millisecond) {
    SYSTEMTIME time = {};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
    time.wMilliseconds = static_cast<WORD>(millisecond);
    return time;
}

FixedClock::FixedClock(int year, int month, int day, int hour, int minute, int second,
                       int millisecond)
    : m_saved(Quillmark::Platform::g_systemHooks) {
    // The ticks are set before the hook is installed, so the first read already sees the requested
    // time.
    Set(year, month, day, hour, minute, second, millisecond);
    Quillmark::Platform::g_systemHooks.getSystemTimeAsFileTime = &ReadFixedClock;
}

FixedClock::FixedClock()
    : FixedClock(kTestTime.year, kTestTime.month, kTestTime.day, kTestTime.hour, kTestTime.minute,
                 kTestTime.second, kTestTime.millisecond) {}

FixedClock::~FixedClock() { Quillmark::Platform::g_systemHooks = m_saved; }

void FixedClock::Set(int year, int month, int day, int hour, int minute, int second,
                     int millisecond) {
    const SYSTEMTIME time = Calendar(year, month, day, hour, minute, second, millisecond);
    FILETIME ticks;
    SystemTimeToFileTime(&time, &ticks);
    g_fixedTicks.store(Quillmark::Platform::FileTimeTicks(ticks));
}

}  // namespace PenholdTest
