/*
 * Builds the head of each log line. Format shifts a UTC FILETIME by eight hours and writes its
 * date and time down to the second into a cached prefix, rebuilt only when a new second begins. It
 * then copies that prefix out and adds the milliseconds and a space. AppendLevelTag then adds the
 * tab-ended tag of the line's level. Both write into the caller's buffer and return how many bytes
 * they wrote.
 */
#include "logger/LineHead.h"

#include <cstring>

#include "penhold/Penhold.h"

namespace Quillmark {

namespace {

constexpr uint32_t kTicksPerMillisecond = 10000;
constexpr uint64_t kTicksPerSecond = 10000000;
// Eight hours in ticks of 100 nanoseconds: 8 × 3600 × 10,000,000.
constexpr uint64_t kEightHours = 288000000000ull;

char* AppendDecimal(unsigned value, char* out) {
    // Ten digits cover a 32-bit unsigned value, at most 4294967295.
    char digits[10];
    size_t count = 0;
    // Digits come out lowest first and are copied back reversed; the do-while makes zero give "0".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// Always two characters, zero-padded: 7 gives "07"; larger values show only their last two digits.
char* AppendTwoDigits(unsigned value, char* out) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

}  // namespace

size_t TimestampFormatter::Format(const FILETIME& utc, char* out) {
    const uint64_t ticks = Platform::FileTimeTicks(utc) + kEightHours;
    // Within the second of the last line there is no 64-bit division to make, which on a 32-bit
    // processor is a call of its own.
    if (!m_hasSecond || ticks - m_secondStart >= kTicksPerSecond) {
        // Rounds down to the whole second: ticks 12,345,678,901 give a second start of
        // 12,340,000,000.
        m_secondStart = ticks / kTicksPerSecond * kTicksPerSecond;
        m_hasSecond = true;
        SYSTEMTIME local = {};
        const FILETIME whole = Platform::FileTimeFromTicks(m_secondStart);
        FileTimeToSystemTime(&whole, &local);
        char* end = m_prefix;
        end = AppendDecimal(local.wYear, end);
        *end++ = '-';
        end = AppendDecimal(local.wMonth, end);
        *end++ = '-';
        end = AppendDecimal(local.wDay, end);
        *end++ = ' ';
        end = AppendTwoDigits(local.wHour, end);
        *end++ = ':';
        end = AppendTwoDigits(local.wMinute, end);
        *end++ = ':';
        end = AppendTwoDigits(local.wSecond, end);
        *end++ = '.';
        m_prefixLength = static_cast<size_t>(end - m_prefix);
    }
    // All of it, a constant count: no call into the C runtime. out has room (kLineHeadCapacity).
    std::memcpy(out, m_prefix, sizeof(m_prefix));
    // The difference is under one second, so it fits in 32 bits: 5,678,901 ticks give 567 ms.
    const uint32_t milliseconds =
        static_cast<uint32_t>(ticks - m_secondStart) / kTicksPerMillisecond;
    char* end = out + m_prefixLength;
    *end++ = static_cast<char>('0' + milliseconds / 100);
    end = AppendTwoDigits(milliseconds % 100, end);
    *end++ = ' ';
    return static_cast<size_t>(end - out);
}

size_t AppendLevelTag(int level, char* out) {
    const char* tag = nullptr;
    size_t length = 0;
    switch (level) {
        case Level::Trace:
            tag = "TRACE\t";
            length = 6;
            break;
        case Level::Debug:
            tag = "DEBUG\t";
            length = 6;
            break;
        case Level::Info:
            tag = "INFO\t";
            length = 5;
            break;
        case Level::Warn:
            tag = "WARN\t";
            length = 5;
            break;
        case Level::Error:
            tag = "ERROR\t";
            length = 6;
            break;
        case Level::Fatal:
            tag = "FATAL\t";
            length = 6;
            break;
        default:
            return 0;
    }
    std::memcpy(out, tag, length);
    return length;
}

}  // namespace Quillmark
