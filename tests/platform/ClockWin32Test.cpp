// The clock that lines read, against the system's own: whether it reads the system time or reuses
// a reading, the millisecond it gives lies between those of the system time just before and
// just after.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Clock.h"
#include "platform/WinTime.h"

namespace {

using Quillmark::Platform::FileTimeTicks;

uint64_t Milliseconds(const FILETIME& time) { return FileTimeTicks(time) / 10000; }

TEST(ClockWin32Test, GivesTheMillisecondOfTheMomentItIsRead) {
    if (Quillmark::Platform::SystemClockReusesReadings()) {
        printf("readings are reused: the system clock is precise and the counter invariant\n");
    }
    uint64_t changes = 0;
    uint64_t last = 0;
    // Some hundred milliseconds, so readings meet many millisecond ends.
    for (int i = 0; i < 300000; ++i) {
        FILETIME before;
        FILETIME read;
        FILETIME after;
        GetSystemTimeAsFileTime(&before);
        Quillmark::Platform::ReadSystemClock(&read);
        GetSystemTimeAsFileTime(&after);
        ASSERT_LE(Milliseconds(before), Milliseconds(read)) << "read " << i;
        ASSERT_LE(Milliseconds(read), Milliseconds(after)) << "read " << i;
        changes += Milliseconds(read) != last ? 1 : 0;
        last = Milliseconds(read);
    }
    // The clock moved on while it was read, or the test proved little.
    EXPECT_GT(changes, 10u);
}

}  // namespace
