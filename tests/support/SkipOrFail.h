#pragma once
// A case that cannot run here (no permission to mount, no device) skips, except where every case
// must run: test-all.sh sets PENHOLD_REQUIRE_ALL_TESTS=1, and there the skip is a failure, since
// CTest counts a suite whose cases all skipped as passed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace PenholdTest {

inline bool EveryCaseMustRun() {
    const char* const required = std::getenv("PENHOLD_REQUIRE_ALL_TESTS");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

}  // namespace PenholdTest

// Ends the case: a skip, or a failure where every case must run. `reason` may be a chain of
// `<<` operands.
#define PENHOLD_SKIP_OR_FAIL(reason)                                                   \
    do {                                                                               \
        if (::PenholdTest::EveryCaseMustRun()) {                                       \
            FAIL() << reason << " (PENHOLD_REQUIRE_ALL_TESTS=1: every case must run)"; \
        }                                                                              \
        GTEST_SKIP() << reason;                                                        \
    } while (false)
