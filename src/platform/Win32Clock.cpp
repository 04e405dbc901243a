#include <windows.h>

#include <atomic>
#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

#include "platform/Clock.h"
#include "platform/MillisecondCache.h"

namespace Quillmark::Platform {

namespace {

// Every processor with an invariant time-stamp counter counts at 500 MHz or more: 50 steps in
// each 100 ns tick of the clock. It is faster in practice, which only shortens the reuse.
constexpr uint32_t kCounterPerTick = 50;
// 2 us at the slowest rate, a thousand counter steps: far more than the counters of two
// processors differ.
constexpr uint32_t kMarginTicks = 20;
// A clock that moves by at most 1 us between two reads is a precise one. Windows' own system
// time moves in steps of 0.5 ms and more, at the clock interrupt.
constexpr uint64_t kPreciseStepTicks = 10;

MillisecondCache g_cache{kCounterPerTick, kMarginTicks};

enum Mode : uint32_t { kUndecided, kDirect, kReusing };
std::atomic<uint32_t> g_mode{kUndecided};

uint64_t ReadTicks() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

#if defined(__i386__) || defined(__x86_64__)

uint64_t ReadCounter() { return __rdtsc(); }

// Counts at one rate in every power state, and never stops.
bool CounterIsInvariant() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) {
        return false;
    }
    __cpuid(0x80000007u, a, b, c, d);
    return (d & (1u << 8)) != 0;
}

#else

uint64_t ReadCounter() { return 0; }
bool CounterIsInvariant() { return false; }

#endif

// Watches the clock move once; a few tries, in case the thread was preempted between two reads.
bool ClockIsPrecise() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t previous = ReadTicks();
        for (int read = 0; read < 64; ++read) {
            const uint64_t now = ReadTicks();
            if (now != previous) {
                if (now > previous && now - previous <= kPreciseStepTicks) {
                    return true;
                }
                break;
            }
            previous = now;
        }
    }
    return false;
}

Mode CurrentMode() {
    uint32_t mode = g_mode.load(std::memory_order_relaxed);
    if (mode == kUndecided) {
        // Threads that decide at once may differ; either answer gives the same lines.
        mode = CounterIsInvariant() && ClockIsPrecise() ? kReusing : kDirect;
        g_mode.store(mode, std::memory_order_relaxed);
    }
    return static_cast<Mode>(mode);
}

}  // namespace

void ReadSystemClock(FILETIME* time) {
    if (CurrentMode() == kReusing) {
        const uint64_t counter = ReadCounter();
        uint64_t ticks = 0;
        if (!g_cache.Find(counter, &ticks)) {
            ticks = ReadTicks();
            g_cache.Remember(counter, ticks, ReadCounter());
        }
        *time = FileTimeFromTicks(ticks);
        return;
    }
    GetSystemTimeAsFileTime(time);
}

bool SystemClockReusesReadings() { return CurrentMode() == kReusing; }

}  // namespace Quillmark::Platform
