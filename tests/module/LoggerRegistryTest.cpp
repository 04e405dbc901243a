// Named loggers: one logger per exact name for the whole process, made with the defaults and the
// name as its type text, and kept by the registry while no host holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "support/LoggerInternals.h"
#include "support/ReferenceCount.h"
#include "support/RegistryContents.h"
#include "support/RegistryLockProbe.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::RefCount;
using PenholdTest::RegistrySize;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;

// Looks the name up while holding the registry lock and returns the raw pointer without taking a
// reference, so a lookup never changes the counts the tests read. Null means the name is not
// registered.
CLogger* Registered(const WideString& name) {
    CLockerScope hold(Quillmark::RegistryLock());
    const auto found = Quillmark::Loggers().find(name);
    return found == Quillmark::Loggers().end() ? nullptr : found->second.p;
}

class LoggerRegistryTest : public ::testing::Test {
protected:
    // Registered and these tests take the registry lock, so a null lock fails each test here
    // before its body runs.
    void SetUp() override { ASSERT_NE(Quillmark::RegistryLock(), nullptr); }
};

TEST_F(LoggerRegistryTest, NewLoggerHasTheDefaultsAndItsNameAsTypeText) {
    const WideString name = Widen("Fresh");
    const size_t before = RegistrySize();
    CComPtr<CLogger> logger = CLogger::GetLogger(name.c_str());
    ASSERT_TRUE(logger);
    EXPECT_EQ(CLoggerInspector::Type(*logger), name);
    EXPECT_EQ(CLoggerInspector::FileName(*logger), Widen("Runtime.log"));
    EXPECT_EQ(CLoggerInspector::Sink(*logger), nullptr);
    EXPECT_EQ(CLoggerInspector::Threshold(*logger), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(RegistrySize(), before + 1);
    EXPECT_EQ(Registered(name), logger.p);
    // One reference for the registry, one for the caller.
    EXPECT_EQ(RefCount(logger), 2u);
}

TEST_F(LoggerRegistryTest, SameNameGivesSameLoggerAndOneMoreReference) {
    CComPtr<CLogger> first = CLogger::GetLogger(PENHOLD_TEXT("Twice"));
    const size_t size = RegistrySize();
    CComPtr<CLogger> second = CLogger::GetLogger(PENHOLD_TEXT("Twice"));
    ASSERT_TRUE(first);
    EXPECT_EQ(second.p, first.p);
    // The registry's reference, first's and second's.
    EXPECT_EQ(RefCount(first), 3u);
    EXPECT_EQ(RegistrySize(), size);
}

// Names are keys by exact code units: no case folding, no trimming, no normalising.
TEST_F(LoggerRegistryTest, NamesThatDifferAnywhereGiveDifferentLoggers) {
    // Once widened, each name differs from every other in at least one code unit: case, a leading
    // or trailing space or tab, a dropped letter, or extra non-ASCII bytes.
    const std::vector<WideString> names = {
        Widen("Orders"),
        Widen("orders"),
        Widen("ORDERS"),
        Widen("Orders "),
        Widen(" Orders"),
        Widen("Order"),
        Widen("Orders\t"),
        Widen("Orders\xC2\xA0"),
        Widen("O\xCC\x88rders"),
        Widen("\xC3\x96rders"),
        Widen("Orders\xF0\x9F\x98\x80"),
    };
    std::vector<CComPtr<CLogger>> loggers;
    for (const WideString& name : names) {
        loggers.push_back(CLogger::GetLogger(name.c_str()));
        ASSERT_TRUE(loggers.back());
    }
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(CLoggerInspector::Type(*loggers[i]), names[i]);
        EXPECT_EQ(Registered(names[i]), loggers[i].p);
        for (size_t j = i + 1; j < names.size(); ++j) {
            EXPECT_NE(loggers[i].p, loggers[j].p) << "names " << i << " and " << j;
        }
    }
}

TEST_F(LoggerRegistryTest, EmptyNameIsAName) {
    CComPtr<CLogger> logger = CLogger::GetLogger(PENHOLD_TEXT(""));
    ASSERT_TRUE(logger);
    EXPECT_TRUE(CLoggerInspector::Type(*logger).empty());
    EXPECT_EQ(Registered(WideString()), logger.p);
    // The temporary CComPtr from this second call releases its reference at the end of the
    // statement.
    EXPECT_EQ(CLogger::GetLogger(PENHOLD_TEXT("")).p, logger.p);
}

TEST_F(LoggerRegistryTest, NullNameGivesEmptyPointerWithoutTheLock) {
    const size_t before = RegistrySize();
    // Another thread holds the registry lock throughout: a GetLogger that took it would wait.
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the registry lock until the main thread sets `release`. `held` tells the main thread
    // that the lock is taken before GetLogger is tried.
    std::thread holder([&held, released] {
        CLockerScope hold(Quillmark::RegistryLock());
        held.set_value();
        released.wait();
    });
    held.get_future().wait();

    std::future<bool> empty =
        std::async(std::launch::async, [] { return !CLogger::GetLogger(nullptr); });
    // Waits at most 30 seconds; a GetLogger that blocked on the lock would leave this false.
    const bool answered = empty.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The lock is released before the join whether or not GetLogger answered, so a call that did
    // wait still finishes and empty.get() cannot hang.
    release.set_value();
    holder.join();
    EXPECT_TRUE(answered) << "GetLogger(nullptr) waited for the registry lock";
    EXPECT_TRUE(empty.get());
    // A null name adds no entry.
    EXPECT_EQ(RegistrySize(), before);
}

TEST_F(LoggerRegistryTest, HostThatLetGoGetsTheSameLoggerWithItsThresholdAndSink) {
    PenholdTest::TempFolder folder;
    const WideString name = Widen("Kept");
    Quillmark::CLoggerFileIO* sink = nullptr;
    {
        CComPtr<CLogger> logger = CLogger::GetLogger(name.c_str());
        ASSERT_TRUE(logger);
        ASSERT_EQ(logger->DirectToFile(folder.WidePath("kept.log").c_str()), 1);
        logger->SetLogLevel(Quillmark::Level::Warn);
        ASSERT_EQ(logger->WriteLogLine(PENHOLD_TEXT("first"), Quillmark::Level::Error), 1);
        sink = CLoggerInspector::Sink(*logger);
        ASSERT_NE(sink, nullptr);
    }
    // Only the registry holds it now.
    ASSERT_NE(Registered(name), nullptr);
    // The caller's CComPtr was released at the end of the block above, leaving only the registry's
    // reference.
    EXPECT_EQ(RefCount(Registered(name)), 1u);

    CComPtr<CLogger> again = CLogger::GetLogger(name.c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(again.p, Registered(name));
    EXPECT_EQ(CLoggerInspector::Threshold(*again), Quillmark::Level::Warn);
    EXPECT_EQ(CLoggerInspector::Sink(*again), sink);
    EXPECT_EQ(CLoggerInspector::FileName(*again), folder.WidePath("kept.log"));

    // Still the open file: the first line is kept, the filtered one is dropped.
    EXPECT_EQ(again->WriteLogLine(PENHOLD_TEXT("dropped"), Quillmark::Level::Info), 1);
    EXPECT_EQ(again->WriteLogLine(PENHOLD_TEXT("second"), Quillmark::Level::Warn), 1);
    const std::string text = PenholdTest::ReadFile(folder.Path("kept.log"));
    EXPECT_NE(text.find("ERROR\tKept - first\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("WARN\tKept - second\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
}

// Many threads ask for a name nobody has asked for yet, all at once, round after round.
TEST_F(LoggerRegistryTest, ThreadsRacingOnNewNameAllGetTheOneLogger) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A fresh name each round, so the racing calls are the first for that name.
        const WideString name = Widen("Race " + std::to_string(round));
        const size_t before = RegistrySize();
        std::vector<CComPtr<CLogger>> got(kThreads);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread counts itself ready and then spins on `go`, so all eight call GetLogger
            // as close together as possible.
            threads.emplace_back([&, t] {
                ++ready;
                while (!go.load()) {
                    std::this_thread::yield();
                }
                got[static_cast<size_t>(t)] = CLogger::GetLogger(name.c_str());
            });
        }
        // Releases the threads only once every one of them is spinning.
        while (ready.load() < kThreads) {
            std::this_thread::yield();
        }
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_TRUE(got[0]);
        for (const CComPtr<CLogger>& logger : got) {
            EXPECT_EQ(logger.p, got[0].p);
        }
        EXPECT_EQ(RegistrySize(), before + 1);
        EXPECT_EQ(Registered(name), got[0].p);
        EXPECT_EQ(CLoggerInspector::Type(*got[0]), name);
        // kThreads + 1 = 9 references: one for each CComPtr in `got`, plus the registry's.
        EXPECT_EQ(RefCount(got[0]), static_cast<ULONG>(kThreads + 1));
    }
    PenholdTest::RequireRegistryLockFree();
}

}  // namespace
