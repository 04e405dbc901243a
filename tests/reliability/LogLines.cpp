/*
 * Helpers shared by the reliability tests. NumberedMessage builds a numbered wide message of a
 * given length, and ParseNumbered reads the number back out of a logged line. SplitLines cuts log
 * bytes into CRLF-ended lines plus an unfinished tail, and Random is a seeded 64-bit generator. A
 * message depends only on writer, sequence and units, so the checking side can rebuild the
 * expected text without any record from the writers.
 */
#include "LogLines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Reliability {

WideString NumberedMessage(int writer, int64_t sequence, size_t units) {
    char number[64];
    // For writer 3 and sequence 17 this gives "<w3 s17>", which ParseNumbered looks for.
    std::snprintf(number, sizeof(number), "<w%d s%lld>", writer, static_cast<long long>(sequence));
    WideString message;
    // units counts WCHAR code units, prefix included.
    message.reserve(units);
    for (const char* c = number; *c != 0; ++c) {
        message.push_back(static_cast<WCHAR>(*c));
    }
    // Filler that differs per writer and sequence, so a line pasted from another writer or an
    // earlier line cannot pass for this one.
    uint64_t mix = static_cast<uint64_t>(sequence) * 0x9E3779B97F4A7C15ull +
                   static_cast<uint64_t>(writer) * 0xC2B2AE3D27D4EB4Full;
    // The loop stops once the size reaches units. A surrogate pair added when one unit is left
    // overshoots by one: with units 10 and size 9, the message ends at 11.
    while (message.size() < units) {
        mix ^= mix >> 29;
        mix *= 0xBF58476D1CE4E5B9ull;
        // The top six bits give 0 to 63. Values 0 to 2 add non-ASCII text, and all others a
        // lowercase letter.
        const unsigned pick = static_cast<unsigned>(mix >> 58);
        if (pick == 0) {
            message.push_back(static_cast<WCHAR>(0x00E9));  // two bytes
        } else if (pick == 1) {
            message.push_back(static_cast<WCHAR>(0x20AC));  // three bytes
        } else if (pick == 2) {
            message.push_back(static_cast<WCHAR>(0xD83D));  // a pair: two three-byte halves
            message.push_back(static_cast<WCHAR>(0xDE00));
        } else {
            message.push_back(static_cast<WCHAR>('a' + pick % 26));
        }
    }
    return message;
}

bool ParseNumbered(const std::string& line, int* writer, int64_t* sequence) {
    const size_t open = line.find("<w");
    if (open == std::string::npos) {
        return false;
    }
    char* end = nullptr;
    // The writer's digits must be followed directly by " s", and the sequence's digits by '>'.
    // Otherwise the line does not parse and the outputs stay untouched.
    const long w = std::strtol(line.c_str() + open + 2, &end, 10);
    if (end == nullptr || std::strncmp(end, " s", 2) != 0) {
        return false;
    }
    const long long s = std::strtoll(end + 2, &end, 10);
    if (end == nullptr || *end != '>') {
        return false;
    }
    *writer = static_cast<int>(w);
    *sequence = static_cast<int64_t>(s);
    return true;
}

// Each line keeps its CRLF. For example, "a\r\nb\r\nc" gives lines "a\r\n" and "b\r\n" with tail
// "c", and empty input gives no lines and an empty tail.
SplitLog SplitLines(const std::string& bytes) {
    SplitLog log;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            break;
        }
        log.lines.push_back(bytes.substr(start, end + 2 - start));
        start = end + 2;
    }
    log.tail = bytes.substr(start);
    return log;
}

uint64_t Random::Next() {
    // The state advances by a fixed step before mixing, so the same seed always yields the same
    // sequence.
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace Reliability
