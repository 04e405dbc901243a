// Checks of the Linux stand-ins that Wine's conversions do not pass (Wine accepts 29 February in
// any year and moves it to 1 March), so they cannot run as a cross-check there.

#include <gtest/gtest.h>

#include "platform/WinTime.h"

namespace {

TEST(TimePosixTest, TwentyNinthOfFebruaryOnlyInLeapYears) {
    for (const int year : {1700, 1900, 2023, 2100}) {
        SYSTEMTIME time = {};
        time.wYear = static_cast<WORD>(year);
        time.wMonth = 2;
        time.wDay = 29;
        FILETIME fileTime = {};
        EXPECT_FALSE(SystemTimeToFileTime(&time, &fileTime)) << year;
    }
}

}  // namespace
