// Windows only: the thread's last error survives logging calls, and names of one file that
// differ in case or separators share its sink.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "LoggerTestSupport.h"
#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using LoggerTest::Line;
using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

TEST(WindowsLogger, LastErrorIsKept) {
    FixedClock clock{2026, 3, 3, 1, 5, 2, 45};
    TempFolder folder;
    CLogger missing;
    CLogger present;
    // Bit 29 marks an application's own error code: nothing in the system sets it.
    const DWORD mine = 0x20000000u | 4242u;

    SetLastError(mine);
    missing.DirectToFile(folder.WidePath("none\\a.log").c_str());
    EXPECT_EQ(mine, GetLastError());
    SetLastError(mine);
    missing.WriteLogLine(L"retries the open", Level::Warn);
    EXPECT_EQ(mine, GetLastError());
    SetLastError(mine);
    present.DirectToFile(folder.WidePath("a.log").c_str());
    EXPECT_EQ(mine, GetLastError());
    SetLastError(mine);
    present.WriteLogLine(L"written", Level::Warn);
    EXPECT_EQ(mine, GetLastError());
    SetLastError(ERROR_SUCCESS);
    present.WriteLogLine(L"written", Level::Warn);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());

    EXPECT_EQ(Line("WARN\t", "", "written") + Line("WARN\t", "", "written"),
              ReadFile(folder.Path("a.log")));
}

TEST(WindowsLogger, NamesOfOneFileShareItsSink) {
    FixedClock clock{2026, 3, 3, 1, 5, 2, 45};
    TempFolder folder;
    CLogger plain;
    ASSERT_EQ(1, plain.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, plain.WriteLogLine(L"plain", Level::Warn));
    std::string expected = Line("WARN\t", "", "plain");
    for (const std::string& alias :
         {folder.Path("A.LOG"), folder.Path() + "\\a.log", folder.Path() + "\\d\\..\\a.log"}) {
        SCOPED_TRACE(alias);
        CLogger other;
        ASSERT_EQ(1, other.DirectToFile(Widen(alias).c_str()));
        EXPECT_EQ(CLoggerInspector::Sink(plain), CLoggerInspector::Sink(other));
        ASSERT_EQ(1, other.WriteLogLine(Widen(alias).c_str(), Level::Warn));
        expected += Line("WARN\t", "", alias);
    }
    EXPECT_EQ(expected, ReadFile(folder.Path("a.log")));
}

}  // namespace
