// What only Windows shows: handles that child processes do not inherit, and names that differ
// in case or separator but mean one file.

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "SinkTestSupport.h"
#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/SameFileNames.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::HookRestorer;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using PenholdTest::WindowsNamesOfALog;
using Quillmark::CLogger;
using Quillmark::CLoggerFileIO;
using Quillmark::CLoggerInspector;
using Quillmark::kLogFileSizeLimit;
using SinkTest::MoveProbe;
using SinkTest::NewSink;

bool Inheritable(const CLoggerFileIO& sink) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(sink.Stream())));
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(handle, &flags));
    return (flags & HANDLE_FLAG_INHERIT) != 0;
}

// An inherited handle is the usual reason a rotation's move fails on Windows.
TEST(WindowsFileSink, HandlesAreNotInherited) {
    SinkTest::ExpectAfterEveryOpen([](const CLoggerFileIO& sink) { return !Inheritable(sink); });
}

TEST(WindowsSinkRegistry, NamesOfOneFileInOtherCaseOrSeparatorsShareItsSink) {
    TempFolder folder;
    CLogger asker;
    const CComPtr<CLoggerFileIO> holder =
        CLoggerInspector::GetFileIO(asker, folder.WidePath("a.log").c_str());
    ASSERT_EQ(1, holder->Open(folder.WidePath("a.log").c_str()));
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path("d")));
    for (const std::string& alias : WindowsNamesOfALog(folder)) {
        SCOPED_TRACE(alias);
        EXPECT_EQ(holder.p, CLoggerInspector::GetFileIO(asker, Widen(alias).c_str()).p);
    }
}

}  // namespace
