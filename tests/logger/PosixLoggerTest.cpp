// Linux only: names that differ in case are different files, and devices take lines without
// ever being rotated or disturbing the caller.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "penhold/Penhold.h"
#include "platform/SystemHooks.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

TEST(PosixLogger, NamesDifferingInCaseGetTheirOwnSinksAndFiles) {
    FixedClock clock;
    TempFolder folder;
    CLogger lower;
    CLogger upper;
    ASSERT_EQ(1, lower.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, upper.DirectToFile(folder.WidePath("A.LOG").c_str()));
    EXPECT_NE(CLoggerInspector::Sink(lower), CLoggerInspector::Sink(upper));
    ASSERT_EQ(1, lower.WriteLogLine(PENHOLD_TEXT("lower"), Level::Warn));
    ASSERT_EQ(1, upper.WriteLogLine(PENHOLD_TEXT("upper"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "lower"), ReadFile(folder.Path("a.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "upper"), ReadFile(folder.Path("A.LOG")));
}

std::atomic<int> g_moves{0};

// Never moves anything: should the size check misfire, a device must not be renamed.
int RefuseMove(const WCHAR*, const WCHAR*) {
    ++g_moves;
    return 0;
}

// A device has no size: more than the limit through it is no reason to move it aside. A write
// that fails (no space on /dev/full) is no reason to fail the caller or change its errno.
TEST(PosixLogger, DevicesTakeLinesWithoutRotation) {
    PenholdTest::HookRestorer restoreHooks;
    Quillmark::Platform::g_systemHooks.moveFileReplacing = &RefuseMove;
    g_moves = 0;
    for (const char* device : {"/dev/null", "/dev/full"}) {
        SCOPED_TRACE(device);
        CLogger logger;
        ASSERT_EQ(1, logger.DirectToFile(PenholdTest::Widen(device).c_str()));
        ASSERT_TRUE(CLoggerInspector::Sink(logger)->IsOpen());
        // The first line alone passes the limit; the second line's check would rotate a file.
        const WideString big(static_cast<size_t>(Quillmark::kLogFileSizeLimit), u'x');
        for (const WCHAR* text : {big.c_str(), u"small", u"small"}) {
            errno = EDOM;
            EXPECT_EQ(1, logger.WriteLogLine(text, Level::Warn));
            EXPECT_EQ(EDOM, errno);
        }
        EXPECT_EQ(0, g_moves);
        EXPECT_TRUE(CLoggerInspector::Sink(logger)->IsOpen());
        EXPECT_EQ(PenholdTest::Widen(device), CLoggerInspector::Sink(logger)->Path());
    }
}

}  // namespace
