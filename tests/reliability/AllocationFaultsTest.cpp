// Memory that runs out at any one allocation of a call, or for every non-throwing allocation:
// GetLogger is empty and registers nothing, DirectToFile gives 0 or an open file, WriteLogLine 0
// or a whole line; the registry lock is free afterwards, and everything works once memory returns.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FaultFixture.h"
#include "support/FailingAllocator.h"
#include "support/RegistryContents.h"

namespace {

using PenholdTest::ReadFile;
using PenholdTest::RegisteredCount;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
using Reliability::kInfo;
namespace FailingAllocator = PenholdTest::FailingAllocator;

class AllocationFaults : public Reliability::FaultFixture {
protected:
    void TearDown() override { FailingAllocator::Disarm(); }
};

// Every sweep here starts with every non-throwing allocation refused at once.
void RefuseEachAllocationInTurn(const std::function<void(long)>& call,
                                const std::function<void(bool)>& check) {
    FailingAllocator::RefuseEachAllocationInTurn(call, check, 200, true);
}

TEST_F(AllocationFaults, GetLoggerIsEmptyAndRegistersNothing) {
    CComPtr<CLogger> logger;
    WideString name;
    RefuseEachAllocationInTurn(
        [&](long n) {
            name = Widen("Reliability.GetLogger, a name long enough for the heap " +
                         std::to_string(n));
            logger = nullptr;
            FailingAllocator::Arm(n);
            logger = CLogger::GetLogger(name.c_str());
        },
        [&](bool refused) {
            if (refused) {
                EXPECT_FALSE(logger);
                EXPECT_EQ(0u, RegisteredCount(name));
            }
            // With memory back, the name gives a whole logger.
            CComPtr<CLogger> again = CLogger::GetLogger(name.c_str());
            ASSERT_TRUE(again);
            EXPECT_EQ(name, CLoggerInspector::Type(*again));
            EXPECT_EQ(Widen("Runtime.log"), CLoggerInspector::FileName(*again));
            EXPECT_EQ(1u, RegisteredCount(name));
        });
}

TEST_F(AllocationFaults, DirectToFileGivesZeroOrAnOpenFile) {
    auto logger = NewLogger("Direct");
    std::string path;
    int result = -1;
    RefuseEachAllocationInTurn(
        [&](long n) {
            path = m_folder.Path("direct-" + std::to_string(n) + "-with-a-long-name.log");
            const WideString widePath = Widen(path);
            FailingAllocator::Arm(n);
            result = logger->DirectToFile(widePath.c_str());
        },
        [&](bool refused) {
            if (!refused || result == 1) {
                // 1 means the logger writes to that file now: the memory was had.
                ASSERT_EQ(1, result);
                ASSERT_NE(nullptr, CLoggerInspector::Sink(*logger));
                EXPECT_TRUE(CLoggerInspector::Sink(*logger)->IsOpen());
                EXPECT_EQ(Widen(path), CLoggerInspector::FileName(*logger));
            } else {
                EXPECT_EQ(0, result);
            }
            // With memory back the same call works, and the file takes a whole line.
            ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
            ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), kInfo));
            EXPECT_EQ(Line("Direct", "after"), ReadFile(path));
        });
}

// The first line of a logger whose file could not be opened yet opens it, and every allocation on
// that way may fail: the call then returns 0 and writes nothing, or 1 and the whole line.
TEST_F(AllocationFaults, WriteLogLineGivesZeroOrAWholeLine) {
    std::string path;
    CComPtr<CLogger> logger;
    int result = -1;
    RefuseEachAllocationInTurn(
        [&](long n) {
            const std::string folder = m_folder.Path("w" + std::to_string(n));
            path = folder + "/first-line-opens-this-file.log";
            logger = NewLogger("Write");
            // The folder appears only after the logger was directed there, so the line opens it.
            ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
            ASSERT_TRUE(PenholdTest::MakeFolder(folder));
            FailingAllocator::Arm(n);
            result = logger->WriteLogLine(PENHOLD_TEXT("first"), kInfo);
        },
        [&](bool) {
            const std::string first = Line("Write", "first");
            if (result == 1) {
                EXPECT_EQ(first, ReadFile(path));
            } else {
                EXPECT_EQ(0, result);
                EXPECT_EQ("", ReadFile(path));
            }
            ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("second"), kInfo));
            const std::string second = Line("Write", "second");
            EXPECT_EQ(result == 1 ? first + second : second, ReadFile(path));
        });
}

// A logger that a host makes while memory is short: once memory returns, its lines reach its
// default file, or its calls say 0; never a 1 for a line that went nowhere.
TEST_F(AllocationFaults, HostLoggerMadeWithoutMemoryStillWrites) {
    {
        // The first open of the default file empties it; a file left by an earlier run must not
        // be taken for lines of this one.
        CLockerScope hold(Quillmark::RegistryLock());
        ASSERT_EQ(0u, Quillmark::Sinks().count(PENHOLD_TEXT("Runtime.log")));
        ASSERT_TRUE(PenholdTest::RemoveTree("Runtime.log"));
    }
    CComPtr<CLogger> logger;
    RefuseEachAllocationInTurn(
        [&](long n) {
            logger = nullptr;
            FailingAllocator::Arm(n);
            logger = new (std::nothrow) CLogger;
        },
        [&](bool) {
            if (!logger) {
                return;
            }
            CLoggerInspector::SetType(*logger, PENHOLD_TEXT("Host"));
            const std::string before = ReadFile("Runtime.log");
            const int result = logger->WriteLogLine(PENHOLD_TEXT("made short"), kInfo);
            EXPECT_EQ(result == 1 ? before + Line("Host", "made short") : before,
                      ReadFile("Runtime.log"));
            if (result == 0) {
                // Made without its default file name, it can still be pointed at a file.
                EXPECT_EQ(1, logger->DirectToFile(PENHOLD_TEXT("Runtime.log")));
                EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("directed"), kInfo));
                EXPECT_EQ(before + Line("Host", "directed"), ReadFile("Runtime.log"));
            }
        });
}

// Once its file is open a logger allocates nothing to write a line but, the first time, the buffer
// that puts a line longer than the sink's own together, so that it reaches the file in one write.
// Refused, the line still goes out whole (in pieces); granted, the buffer is kept and the next
// long line allocates nothing.
TEST_F(AllocationFaults, OpenLoggerWritesWholeLines) {
    auto logger = NewLogger("Open");
    const std::string path = m_folder.Path("open.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    const WideString shortMessage(100, static_cast<WCHAR>(0x20AC));
    const WideString longMessage(20000, static_cast<WCHAR>(0x20AC));

    struct Step {
        const WideString& message;
        bool refuse;
        long allocations;  // asked for by the line
    };
    const Step steps[] = {
        {shortMessage, true, 0},  // fits the sink's own buffer
        {longMessage, true, 1},   // its buffer refused: written in pieces
        {longMessage, false, 1},  // its buffer granted, and kept
        {longMessage, true, 0},   // the kept buffer
    };
    std::string expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.message.size() << " units"
                                        << (step.refuse ? ", allocations refused" : ""));
        if (step.refuse) {
            FailingAllocator::Arm(0);
        }
        const long before = FailingAllocator::AllocationCount();
        EXPECT_EQ(1, logger->WriteLogLine(step.message.c_str(), kInfo));
        EXPECT_EQ(step.allocations, FailingAllocator::AllocationCount() - before);
        FailingAllocator::Disarm();
        expected += Line("Open", Reliability::ReferenceUtf8(step.message));
        EXPECT_EQ(expected, ReadFile(path));
    }
}

}  // namespace
