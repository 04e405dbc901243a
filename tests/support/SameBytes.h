#pragma once
// A comparison of whole files (often megabytes) that says where they differ.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace PenholdTest {

// Equal bytes; on a difference, says where, with a little of each side, instead of printing
// megabytes.
inline ::testing::AssertionResult SameBytes(const std::string& expected,
                                            const std::string& actual) {
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) {
        ++at;
    }
    const size_t from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " bytes, got " << actual.size()
           << "; first difference at byte " << at << "\n  expected: ..."
           << ::testing::PrintToString(expected.substr(from, 120)) << "\n  actual:   ..."
           << ::testing::PrintToString(actual.substr(from, 120));
}

}  // namespace PenholdTest
