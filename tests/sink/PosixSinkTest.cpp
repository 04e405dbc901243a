// What only Linux shows: close-on-exec descriptors, devices that never rotate, case-sensitive
// names.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>

#include "SinkTestSupport.h"
#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::HookRestorer;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerFileIO;
using Quillmark::CLoggerInspector;
using Quillmark::kLogFileSizeLimit;
using SinkTest::MoveProbe;
using SinkTest::NewSink;

bool ClosesOnExec(const CLoggerFileIO& sink) {
    const int flags = fcntl(fileno(sink.Stream()), F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// A child process of the host must not inherit the log file, neither the first open nor the
// reopens that rotation makes (moving a file fails on Windows while a child holds it).
TEST(PosixFileSink, DescriptorsCloseOnExec) { SinkTest::ExpectAfterEveryOpen(&ClosesOnExec); }

// A device has no size worth the name: however much goes to it, it is never moved aside.
TEST(PosixFileSink, DeviceIsNeverRotated) {
    HookRestorer restoreHooks;
    MoveProbe::Install();
    // Should the check misfire, the probe refuses: /dev/null itself is never touched.
    MoveProbe::refuse = true;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(PENHOLD_TEXT("/dev/null")));
    const std::string filler(static_cast<size_t>(kLogFileSizeLimit) + 1, 'x');
    ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));

    EXPECT_EQ(1, sink->WriteText(PENHOLD_TEXT("type")));
    sink->WriteLogRecord("head ", 5, WideString(PENHOLD_TEXT("T")), PENHOLD_TEXT("m"));
    EXPECT_EQ(0, MoveProbe::calls);
    EXPECT_TRUE(sink->IsOpen());
}

TEST(PosixSinkRegistry, NamesDifferingInCaseAreDifferentFiles) {
    TempFolder folder;
    CLogger asker;
    const CComPtr<CLoggerFileIO> lower =
        CLoggerInspector::GetFileIO(asker, folder.WidePath("a.log").c_str());
    ASSERT_EQ(1, lower->Open(folder.WidePath("a.log").c_str()));
    const CComPtr<CLoggerFileIO> upper =
        CLoggerInspector::GetFileIO(asker, folder.WidePath("A.log").c_str());
    ASSERT_TRUE(upper);
    EXPECT_NE(lower.p, upper.p);
    ASSERT_EQ(1, upper->Open(folder.WidePath("A.log").c_str()));

    ASSERT_EQ(1, lower->WriteRaw("lower"));
    ASSERT_EQ(1, upper->WriteRaw("upper"));
    EXPECT_EQ("lower", ReadFile(folder.Path("a.log")));
    EXPECT_EQ("upper", ReadFile(folder.Path("A.log")));
}

}  // namespace
