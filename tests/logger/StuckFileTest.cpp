// A file whose write does not end (a pipe whose reader hung) holds up only the loggers of that
// file: other loggers write their lines, registry work goes on, a dropped line of the stuck
// logger returns at once, and a redirect of the stuck logger waits for its own line without
// holding up anyone else. Once the pipe is read, the stuck line arrives whole.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "penhold/Penhold.h"
#include "support/Deadline.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/StuckPipe.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::StuckPipe;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
namespace Level = Quillmark::Level;

constexpr int kOtherLines = 2000;
// Far more than a pipe's buffer (64 KiB on Linux, the test pipe's 4 KiB on Windows).
constexpr size_t kStuckUnits = 300000;

using PenholdTest::WithinDeadline;

std::string Numbered(int i) { return "line " + std::to_string(i); }

TEST(StuckFile, HoldsUpOnlyItsOwnLoggers) {
    TempFolder folder;
    FixedClock clock;
    StuckPipe pipe(folder.Path());
    ASSERT_TRUE(pipe.Ready());

    CComPtr<CLogger> stuck = CLogger::GetLogger(PENHOLD_TEXT("Stuck"));
    ASSERT_TRUE(stuck);
    ASSERT_EQ(1, stuck->DirectToFile(Widen(pipe.Path()).c_str()));
    ASSERT_TRUE(pipe.Accept());
    const std::string longText(kStuckUnits, 'x');
    std::future<int> stuckLine = std::async(std::launch::async, [&] {
        return stuck->WriteLogLine(Widen(longText).c_str(), Level::Warn);
    });
    std::future<bool> filled = std::async(std::launch::async, [&] {
        while (!pipe.Full()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    ASSERT_TRUE(WithinDeadline(filled, "the pipe never filled"));

    // The stuck logger's own redirect waits for its line, but not while holding what others
    // need.
    std::future<int> redirect = std::async(std::launch::async, [&] {
        return stuck->DirectToFile(folder.WidePath("after.log").c_str());
    });
    std::future<bool> others = std::async(std::launch::async, [&] {
        CComPtr<CLogger> other = CLogger::GetLogger(PENHOLD_TEXT("Other"));
        bool ok = other && other->DirectToFile(folder.WidePath("other.log").c_str()) == 1;
        for (int i = 0; ok && i < kOtherLines; ++i) {
            ok = other->WriteLogLine(Widen(Numbered(i)).c_str(), Level::Info) == 1;
        }
        CLogger own;
        ok = ok && own.DirectToFile(folder.WidePath("own.log").c_str()) == 1 &&
             own.WriteLogLine(PENHOLD_TEXT("own"), Level::Info) == 1;
        CLogger copy(*other);
        own = copy;
        ok = ok && own.WriteLogLine(PENHOLD_TEXT("assigned"), Level::Info) == 1;
        // Registry work that names the stuck logger, and a line of it below its threshold.
        ok = ok && CLogger::GetLogger(PENHOLD_TEXT("Stuck")).p == stuck.p;
        stuck->SetLogLevel(Level::Error);
        ok = ok && stuck->WriteLogLine(PENHOLD_TEXT("dropped"), Level::Info) == 1;
        return ok;
    });
    EXPECT_TRUE(WithinDeadline(others, "other loggers"));
    EXPECT_EQ(std::future_status::timeout, redirect.wait_for(std::chrono::milliseconds(0)))
        << "the redirect did not wait for the stuck line of its own file";

    const std::string line = ExpectedLine("WARN\t", "Stuck", longText);
    EXPECT_EQ(line, pipe.Drain(line.size()));
    EXPECT_EQ(1, WithinDeadline(stuckLine, "the stuck line after the pipe was read"));
    EXPECT_EQ(1, WithinDeadline(redirect, "the redirect after the pipe was read"));
    ASSERT_EQ(1, stuck->WriteLogLine(PENHOLD_TEXT("moved"), Level::Fatal));

    std::string expected;
    for (int i = 0; i < kOtherLines; ++i) {
        expected += ExpectedLine("INFO\t", "Other", Numbered(i));
    }
    expected += ExpectedLine("INFO\t", "Other", "assigned");
    EXPECT_EQ(expected, ReadFile(folder.Path("other.log")));
    EXPECT_EQ(ExpectedLine("INFO\t", "", "own"), ReadFile(folder.Path("own.log")));
    EXPECT_EQ(ExpectedLine("FATAL\t", "Stuck", "moved"), ReadFile(folder.Path("after.log")));
}

}  // namespace
