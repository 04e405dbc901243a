#pragma once
// What the fault suites share: a fixed clock, a folder of their own, loggers that no other test
// knows, and a check that the registry lock was given back.

#include <gtest/gtest.h>

#include <string>

#include "LogLines.h"
#include "foundation/Locker.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/RegistryLockProbe.h"
#include "support/SameBytes.h"
#include "support/TestFiles.h"

namespace Reliability {

constexpr int kInfo = 20000;

class FaultFixture : public ::testing::Test {
protected:
    // A logger of the test's own, not registered, so no two tests share one.
    static CComPtr<Quillmark::CLogger> NewLogger(const char* type) {
        CComPtr<Quillmark::CLogger> logger(new Quillmark::CLogger);
        Quillmark::CLoggerInspector::SetType(*logger, PenholdTest::Widen(type).c_str());
        return logger;
    }

    static std::string Line(const char* type, const std::string& message) {
        return ExpectedLine(TagOf(kInfo), type, message);
    }

    // Sets the clock one second past the test time: lines then carry kStampOneSecondLater.
    void AdvanceClockOneSecond() {
        const PenholdTest::ClockTime& t = PenholdTest::kTestTime;
        m_clock.Set(t.year, t.month, t.day, t.hour, t.minute, t.second + 1, t.millisecond);
    }
    static constexpr char kStampOneSecondLater[] = "2026-3-3 09:05:03.045 ";

    PenholdTest::TempFolder m_folder;

private:
    PenholdTest::FixedClock m_clock;
};

using PenholdTest::RequireRegistryLockFree;
using PenholdTest::SameBytes;

}  // namespace Reliability
