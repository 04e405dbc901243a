#pragma once
// What the reliability suites know about a log file without asking the library: numbered
// messages that say which writer wrote them, and a reader that splits a file (or a backup followed
// by its fresh file) into lines.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/ReferenceUtf8.h"

namespace Reliability {

using PenholdTest::ExpectedLine;
using PenholdTest::kStamp;
using PenholdTest::ReferenceUtf8;
using PenholdTest::TagOf;

// A message that names its writer and sequence number, padded to about `units` code units with
// a mix of one-, two- and three-byte characters and never a CR, LF or NUL.
WideString NumberedMessage(int writer, int64_t sequence, size_t units);

// Reads back the writer and sequence number from a line holding a NumberedMessage; false when
// the line holds none.
bool ParseNumbered(const std::string& line, int* writer, int64_t* sequence);

struct SplitLog {
    // Complete lines, each with its CR LF.
    std::vector<std::string> lines;
    // Bytes after the last CR LF: a line that was cut off, or empty.
    std::string tail;
};

SplitLog SplitLines(const std::string& bytes);

// A small deterministic generator (splitmix64), so a failing run can be replayed from its seed.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next();
    // Uniform in [low, high].
    uint64_t Between(uint64_t low, uint64_t high) { return low + Next() % (high - low + 1); }

private:
    uint64_t m_state;
};

}  // namespace Reliability
