#pragma once
// The start of every line: the timestamp at UTC+08:00 and the level tag.

#include <cstddef>
#include <cstdint>

#include "platform/WinTime.h"

namespace Quillmark {

// Room for the longest timestamp (five-digit year) and the longest tag.
constexpr size_t kLineHeadCapacity = 48;

// "Y-M-D hh:mm:ss.mmm " as printf's "%d-%d-%d %02d:%02d:%02d.%03d " gives it, for the UTC time
// plus exactly 8 hours (the date carried, no daylight saving). The part up to the second is kept
// and reused while the second lasts. Not thread-safe: the line writer uses it under its lock.
class TimestampFormatter {
public:
    size_t Format(const FILETIME& utc, char* out);

private:
    bool m_hasSecond = false;
    // The first tick of the second that m_prefix shows.
    uint64_t m_secondStart = 0;
    char m_prefix[32] = {};
    size_t m_prefixLength = 0;
};

// Appends the tag of one of the six named levels ("WARN\t", ...) and returns its length; other
// levels have none.
size_t AppendLevelTag(int level, char* out);

}  // namespace Quillmark
