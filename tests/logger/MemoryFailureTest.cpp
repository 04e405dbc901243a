// No memory: every allocation that DirectToFile and WriteLogLine make is failed in turn. Nothing
// may throw, the registry lock must be free afterwards, and a line is either whole or absent.
// This executable links the failing allocator, which replaces the global allocation functions, so
// it links the static library.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>

#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FailingAllocator.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::MakeFolder;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace FailingAllocator = PenholdTest::FailingAllocator;
namespace Level = Quillmark::Level;

// A logging call left holding the registry lock would block every other thread for good.
void ExpectAnotherThreadCanLog(const TempFolder& folder) {
    auto other = std::async(std::launch::async, [&folder] {
        CLogger logger;
        return logger.DirectToFile(folder.WidePath("other.log").c_str()) == 1 &&
               logger.WriteLogLine(PENHOLD_TEXT("other"), Level::Warn) == 1;
    });
    if (other.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "another thread could not log: the registry lock was kept\n");
        std::_Exit(1);
    }
    EXPECT_TRUE(other.get());
    EXPECT_NE(std::string::npos, ReadFile(folder.Path("other.log")).find(" - other\r\n"));
}

TEST(MemoryFailure, DirectToFileGivesZeroAndReleasesTheLock) {
    FixedClock clock;
    TempFolder folder;
    const WideString path = folder.WidePath("no-memory-at-all.log");
    CLogger logger;
    FailingAllocator::FailEveryAllocation();
    const int result = logger.DirectToFile(path.c_str());
    const long refused = FailingAllocator::RefusedCount();
    FailingAllocator::Disarm();
    ASSERT_GT(refused, 0);
    EXPECT_EQ(0, result);
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(logger));
    ExpectAnotherThreadCanLog(folder);

    ASSERT_EQ(1, logger.DirectToFile(path.c_str()));
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("recovered"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "recovered"),
              ReadFile(folder.Path("no-memory-at-all.log")));
}

// Fails the first, the second, ... allocation of the call until one runs through untouched.
TEST(MemoryFailure, EachAllocationOfDirectToFileFailingInTurn) {
    FixedClock clock;
    // Fresh for each run, the logger going before its folder.
    std::optional<TempFolder> folder;
    std::optional<CLogger> logger;
    WideString path;
    int result = -1;
    FailingAllocator::RefuseEachAllocationInTurn(
        [&](long n) {
            logger.reset();
            folder.emplace();
            path = folder->WidePath("directed-to-this-file.log");
            logger.emplace();
            FailingAllocator::Arm(n);
            result = logger->DirectToFile(path.c_str());
        },
        [&](bool refused) {
            if (result == 0) {
                EXPECT_TRUE(refused);
                ExpectAnotherThreadCanLog(*folder);
                // Not directed: the host tries again once memory is back.
                ASSERT_EQ(1, logger->DirectToFile(path.c_str()));
            } else {
                // A 1 must not hide an open that was lost for lack of memory.
                ASSERT_EQ(1, result);
                EXPECT_EQ(path, CLoggerInspector::FileName(*logger));
                ASSERT_NE(nullptr, CLoggerInspector::Sink(*logger));
                EXPECT_TRUE(CLoggerInspector::Sink(*logger)->IsOpen());
            }
            ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), Level::Warn));
            EXPECT_EQ(ExpectedLine("WARN\t", "", "after"),
                      ReadFile(folder->Path("directed-to-this-file.log")));
        },
        64);
    logger.reset();
}

// A line on an open file needs no memory; one whose file must first be opened gets 0 or 1, and
// the file never holds part of a line.
TEST(MemoryFailure, WriteLogLineNeverThrowsAndNeverWritesHalfALine) {
    FixedClock clock;
    {
        TempFolder folder;
        CLogger open;
        ASSERT_EQ(1, open.DirectToFile(folder.WidePath("open.log").c_str()));
        ASSERT_EQ(1, open.SetLogLevel(Level::Info));
        FailingAllocator::FailEveryAllocation();
        const long before = FailingAllocator::AllocationCount();
        const int written = open.WriteLogLine(PENHOLD_TEXT("no memory needed"), Level::Warn);
        const int dropped = open.WriteLogLine(PENHOLD_TEXT("dropped"), Level::Debug);
        const long attempts = FailingAllocator::AllocationCount() - before;
        FailingAllocator::Disarm();
        EXPECT_EQ(1, written);
        EXPECT_EQ(1, dropped);
        EXPECT_EQ(0, attempts);
        EXPECT_EQ(ExpectedLine("WARN\t", "", "no memory needed"),
                  ReadFile(folder.Path("open.log")));
    }

    std::optional<TempFolder> folder;
    std::optional<CLogger> logger;
    int result = -1;
    FailingAllocator::RefuseEachAllocationInTurn(
        [&](long n) {
            logger.reset();
            folder.emplace();
            logger.emplace();
            // Directed while its folder was missing: the line itself has to open the file.
            ASSERT_EQ(
                1, logger->DirectToFile(folder->WidePath("late/opened-by-the-line.log").c_str()));
            ASSERT_TRUE(MakeFolder(folder->Path("late")));
            FailingAllocator::Arm(n);
            result = logger->WriteLogLine(PENHOLD_TEXT("first"), Level::Warn);
        },
        [&](bool) {
            EXPECT_TRUE(result == 0 || result == 1) << result;
            const std::string first = ReadFile(folder->Path("late/opened-by-the-line.log"));
            EXPECT_TRUE(first.empty() || first == ExpectedLine("WARN\t", "", "first")) << first;
            if (result == 0) {
                ExpectAnotherThreadCanLog(*folder);
            }
            ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("second"), Level::Warn));
            EXPECT_EQ(first + ExpectedLine("WARN\t", "", "second"),
                      ReadFile(folder->Path("late/opened-by-the-line.log")));
        },
        64);
    logger.reset();
}

}  // namespace
