#pragma once
// The clock that log lines read.

#include "platform/WinTime.h"

namespace Quillmark::Platform {

// The system time in UTC, as GetSystemTimeAsFileTime gives it. On Windows itself that call reads
// a page the kernel keeps current, for a few nanoseconds. Under Wine it leaves for the host's
// clock, which costs an eighth of a log line, but that clock is precise: there a reading is
// reused while the processor's counter proves it is still in the same millisecond.
void ReadSystemClock(FILETIME* time);

// Whether readings are being reused. Decided at the first reading.
bool SystemClockReusesReadings();

}  // namespace Quillmark::Platform
