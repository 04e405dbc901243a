// "Runtime.log" in the current folder: where a logger that was never directed writes, and where a
// logger whose own file failed to open must not. Its own executable, so nothing else in the
// working folder touches that name.

#include <gtest/gtest.h>

#include <string>

#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FileExists;
using PenholdTest::FixedClock;
using PenholdTest::MakeFolder;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerFileIO;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

TEST(RuntimeLog, NeverDirectedLoggerOpensItEvenForADroppedLine) {
    FixedClock clock;
    CLogger logger;
    ASSERT_EQ(1, logger.SetLogLevel(Level::Fatal));
    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("dropped"), Level::Warn));

    ASSERT_NE(nullptr, CLoggerInspector::Sink(logger));
    EXPECT_TRUE(CLoggerInspector::Sink(logger)->IsOpen());
    EXPECT_EQ(WideString(PENHOLD_TEXT("Runtime.log")), CLoggerInspector::Sink(logger)->Path());
    EXPECT_TRUE(FileExists("Runtime.log"));
    EXPECT_EQ("", ReadFile("Runtime.log"));

    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("written"), Level::Fatal));
    EXPECT_EQ(ExpectedLine("FATAL\t", "", "written"), ReadFile("Runtime.log"));
}

// Whatever ran before in this process, a logger whose file cannot be opened keeps trying its own
// path and never sends its lines to "Runtime.log".
TEST(RuntimeLog, LoggerWhoseFileFailedRetriesItsOwnPath) {
    FixedClock clock;
    TempFolder folder;
    const WideString path = folder.WidePath("late/own.log");
    CLogger logger;
    ASSERT_EQ(1, logger.DirectToFile(path.c_str()));
    const CComPtr<CLoggerFileIO> sink(CLoggerInspector::Sink(logger));
    ASSERT_TRUE(sink);
    const std::string runtimeBefore = ReadFile("Runtime.log");

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("not yet"), Level::Warn));
    }
    EXPECT_EQ(path, CLoggerInspector::FileName(logger));
    EXPECT_EQ(sink.p, CLoggerInspector::Sink(logger));
    EXPECT_FALSE(sink->IsOpen());
    EXPECT_TRUE(sink->Path().empty()) << "the sink opened some other file";
    EXPECT_EQ(runtimeBefore, ReadFile("Runtime.log"));

    ASSERT_TRUE(MakeFolder(folder.Path("late")));
    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("now"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "now"), ReadFile(folder.Path("late/own.log")));
    EXPECT_EQ(path, sink->Path());
    EXPECT_EQ(runtimeBefore, ReadFile("Runtime.log"));
}

}  // namespace
