#pragma once
// What the fault suites share: a fixed clock, a folder of their own, loggers that no other test
// knows, and a check that the registry lock was given back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "LogLines.h"
#include "foundation/Locker.h"
#include "logger/Penhold.h"
#include "module/ProcessObjects.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/RegistryLockProbe.h"
#include "support/TestFiles.h"

namespace Reliability {

constexpr int kInfo = 20000;

class FaultFixture : public ::testing::Test {
protected:
    FaultFixture()
        : m_clock(kClockYear, kClockMonth, kClockDay, kClockHour, kClockMinute, kClockSecond,
                  kClockMillisecond) {}

    // A logger of the test's own, not registered, so no two tests share one.
    static CComPtr<Quillmark::CLogger> NewLogger(const char* type) {
        CComPtr<Quillmark::CLogger> logger(new Quillmark::CLogger);
        Quillmark::CLoggerInspector::SetType(*logger, PenholdTest::Widen(type).c_str());
        return logger;
    }

    static std::string Line(const char* type, const std::string& message) {
        return ExpectedLine(kInfo, type, message);
    }

    PenholdTest::TempFolder m_folder;
    PenholdTest::FixedClock m_clock;
};

// Ends the process with a message unless another thread can take the registry lock now: the lock
// is re-entrant, so only another thread can tell that it was left held, and a thread blocked on it
// for good could not be joined.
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

using PenholdTest::RequireRegistryLockFree;

}  // namespace Reliability
