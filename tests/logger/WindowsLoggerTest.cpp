// Windows only: the thread's last error survives logging calls, and names of one file that
// differ in case or separators share its sink.

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/SameFileNames.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using PenholdTest::WindowsNamesOfALog;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

// Each step sets the thread's last error just before one logging call and checks the call left it
// as it was; `missing` points into a folder that is never created, so its open fails, while
// `present` opens a.log.
TEST(WindowsLogger, LastErrorIsKept) {
    FixedClock clock;
    TempFolder folder;
    CLogger missing;
    CLogger present;
    // Bit 29 marks an application's own error code: nothing in the system sets it.
    const DWORD mine = 0x20000000u | 4242u;

    // Each row holds a label for the trace, the error to set, and the call to run. The rows run in
    // order, so the second step retries the open that failed in the first, and the fifth follows a
    // write that succeeded.
    const struct {
        const char* call;
        DWORD error;
        std::function<void()> run;
    } steps[] = {
        {"DirectToFile into a missing folder", mine,
         [&] { missing.DirectToFile(folder.WidePath("none\\a.log").c_str()); }},
        {"WriteLogLine that retries the open", mine,
         [&] { missing.WriteLogLine(L"retries the open", Level::Warn); }},
        {"DirectToFile", mine, [&] { present.DirectToFile(folder.WidePath("a.log").c_str()); }},
        {"WriteLogLine", mine, [&] { present.WriteLogLine(L"written", Level::Warn); }},
        // Nor is a success turned into an error.
        {"WriteLogLine after a success", ERROR_SUCCESS,
         [&] { present.WriteLogLine(L"written", Level::Warn); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        SetLastError(step.error);
        step.run();
        EXPECT_EQ(step.error, GetLastError());
    }

    // Only the two lines of `present` reach a.log, because the line from `missing` was meant for
    // none\a.log.
    EXPECT_EQ(ExpectedLine("WARN\t", "", "written") + ExpectedLine("WARN\t", "", "written"),
              ReadFile(folder.Path("a.log")));
}

// Each alias must resolve to the sink of `plain`. Every alias is also written as a line, so
// `expected` grows in write order.
TEST(WindowsLogger, NamesOfOneFileShareItsSink) {
    FixedClock clock;
    TempFolder folder;
    CLogger plain;
    ASSERT_EQ(1, plain.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, plain.WriteLogLine(L"plain", Level::Warn));
    std::string expected = ExpectedLine("WARN\t", "", "plain");
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path("d")));
    for (const std::string& alias : WindowsNamesOfALog(folder)) {
        SCOPED_TRACE(alias);
        CLogger other;
        ASSERT_EQ(1, other.DirectToFile(Widen(alias).c_str()));
        EXPECT_EQ(CLoggerInspector::Sink(plain), CLoggerInspector::Sink(other));
        ASSERT_EQ(1, other.WriteLogLine(Widen(alias).c_str(), Level::Warn));
        expected += ExpectedLine("WARN\t", "", alias);
    }
    // Every line, whichever name wrote it, ends up in the one file and in the order it was
    // written.
    EXPECT_EQ(expected, ReadFile(folder.Path("a.log")));
}

}  // namespace
