// No memory: every allocation that DirectToFile and WriteLogLine make is failed in turn. Nothing
// may throw, the registry lock must be free afterwards, and a line is either whole or absent.
// This executable replaces the global allocation functions, so it links the static library.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <string>

#include "LoggerTestSupport.h"
#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

// While armed, the first `pass` allocations succeed and the next `fail` ones fail.
std::atomic<long> g_pass{0};
std::atomic<long> g_fail{0};
std::atomic<long> g_failed{0};
std::atomic<long> g_attempts{0};

void* Allocate(std::size_t size) {
    ++g_attempts;
    if (g_fail.load() > 0) {
        if (g_pass.load() > 0) {
            --g_pass;
        } else {
            --g_fail;
            ++g_failed;
            return nullptr;
        }
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair an inlined free() with an operator new it sees.
[[gnu::noinline]] void Deallocate(void* memory) { std::free(memory); }

void* AllocateOrThrow(std::size_t size) {
    void* const memory = Allocate(size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

// Arms the switch for one scope; Failed() tells how many allocations it refused.
class FailingAllocations {
public:
    FailingAllocations(long pass, long fail) {
        g_failed = 0;
        g_pass = pass;
        g_fail = fail;
    }
    ~FailingAllocations() { Disarm(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    long Disarm() {
        g_fail = 0;
        g_pass = 0;
        return g_failed.load();
    }
};

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { Deallocate(memory); }
void operator delete[](void* memory) noexcept { Deallocate(memory); }
void operator delete(void* memory, std::size_t) noexcept { Deallocate(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Deallocate(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Deallocate(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Deallocate(memory); }

namespace {

using LoggerTest::Line;
using PenholdTest::FixedClock;
using PenholdTest::MakeFolder;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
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
    FixedClock clock{2026, 3, 3, 1, 5, 2, 45};
    TempFolder folder;
    const WideString path = folder.WidePath("no-memory-at-all.log");
    CLogger logger;
    int result = -1;
    {
        FailingAllocations none(0, 1000000);
        result = logger.DirectToFile(path.c_str());
        ASSERT_GT(none.Disarm(), 0);
    }
    EXPECT_EQ(0, result);
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(logger));
    ExpectAnotherThreadCanLog(folder);

    ASSERT_EQ(1, logger.DirectToFile(path.c_str()));
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("recovered"), Level::Warn));
    EXPECT_EQ(Line("WARN\t", "", "recovered"), ReadFile(folder.Path("no-memory-at-all.log")));
}

// Fails the first, the second, ... allocation of the call until one runs through untouched.
TEST(MemoryFailure, EachAllocationOfDirectToFileFailingInTurn) {
    FixedClock clock{2026, 3, 3, 1, 5, 2, 45};
    bool ranThrough = false;
    for (long k = 0; k < 64 && !ranThrough; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
        TempFolder folder;
        const WideString path = folder.WidePath("directed-to-this-file.log");
        CLogger logger;
        int result = -1;
        bool threw = false;
        long failed = 0;
        {
            FailingAllocations one(k, 1);
            try {
                result = logger.DirectToFile(path.c_str());
            } catch (...) {
                threw = true;
            }
            failed = one.Disarm();
        }
        ASSERT_FALSE(threw);
        ranThrough = failed == 0;
        if (result == 0) {
            EXPECT_FALSE(ranThrough);
            ExpectAnotherThreadCanLog(folder);
            // Not directed: the host tries again once memory is back.
            ASSERT_EQ(1, logger.DirectToFile(path.c_str()));
        } else {
            // A 1 must not hide an open that was lost for lack of memory.
            ASSERT_EQ(1, result);
            EXPECT_EQ(path, CLoggerInspector::FileName(logger));
            ASSERT_NE(nullptr, CLoggerInspector::Sink(logger));
            EXPECT_TRUE(CLoggerInspector::Sink(logger)->IsOpen());
        }
        ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("after"), Level::Warn));
        EXPECT_EQ(Line("WARN\t", "", "after"), ReadFile(folder.Path("directed-to-this-file.log")));
    }
    EXPECT_TRUE(ranThrough) << "DirectToFile made more allocations than the test tries";
}

// A line on an open file needs no memory; one whose file must first be opened gets 0 or 1, and
// the file never holds part of a line.
TEST(MemoryFailure, WriteLogLineNeverThrowsAndNeverWritesHalfALine) {
    FixedClock clock{2026, 3, 3, 1, 5, 2, 45};
    {
        TempFolder folder;
        CLogger open;
        ASSERT_EQ(1, open.DirectToFile(folder.WidePath("open.log").c_str()));
        ASSERT_EQ(1, open.SetLogLevel(Level::Info));
        int written = -1;
        int dropped = -1;
        long attempts = 0;
        {
            FailingAllocations none(0, 1000000);
            const long before = g_attempts.load();
            written = open.WriteLogLine(PENHOLD_TEXT("no memory needed"), Level::Warn);
            dropped = open.WriteLogLine(PENHOLD_TEXT("dropped"), Level::Debug);
            attempts = g_attempts.load() - before;
            none.Disarm();
        }
        EXPECT_EQ(1, written);
        EXPECT_EQ(1, dropped);
        EXPECT_EQ(0, attempts);
        EXPECT_EQ(Line("WARN\t", "", "no memory needed"), ReadFile(folder.Path("open.log")));
    }

    bool ranThrough = false;
    for (long k = 0; k < 64 && !ranThrough; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
        TempFolder folder;
        CLogger logger;
        // Directed while its folder was missing: the line itself has to open the file.
        ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("late/opened-by-the-line.log").c_str()));
        ASSERT_TRUE(MakeFolder(folder.Path("late")));
        int result = -1;
        bool threw = false;
        long failed = 0;
        {
            FailingAllocations one(k, 1);
            try {
                result = logger.WriteLogLine(PENHOLD_TEXT("first"), Level::Warn);
            } catch (...) {
                threw = true;
            }
            failed = one.Disarm();
        }
        ASSERT_FALSE(threw);
        ranThrough = failed == 0;
        EXPECT_TRUE(result == 0 || result == 1) << result;
        const std::string first = ReadFile(folder.Path("late/opened-by-the-line.log"));
        EXPECT_TRUE(first.empty() || first == Line("WARN\t", "", "first")) << first;
        if (result == 0) {
            ExpectAnotherThreadCanLog(folder);
        }
        ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("second"), Level::Warn));
        EXPECT_EQ(first + Line("WARN\t", "", "second"),
                  ReadFile(folder.Path("late/opened-by-the-line.log")));
    }
    EXPECT_TRUE(ranThrough);
}

}  // namespace
