// GetLogger when memory runs out at each allocation it makes in turn: for a new name, either the
// whole logger is made and registered, or nothing is, the result is empty and the lock is free.

#include <gtest/gtest.h>

#include <string>

#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "support/FailingAllocator.h"
#include "support/LoggerInternals.h"
#include "support/RegistryContents.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::RegisteredCount;
using PenholdTest::RegistrySize;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace FailingAllocator = PenholdTest::FailingAllocator;

class GetLoggerOutOfMemory : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override { FailingAllocator::Disarm(); }
};

// Refuses the 1st, 2nd, ... allocation of the call until one call no longer reaches the refusal.
TEST_P(GetLoggerOutOfMemory, EachRefusedAllocationLeavesNothingBehind) {
    ASSERT_NE(Quillmark::RegistryLock(), nullptr);
    const WideString name = PenholdTest::Widen(GetParam());
    const size_t sizeBefore = RegistrySize();
    bool refusedTheLoggerItself = false;
    CComPtr<CLogger> logger;

    const long refusals = FailingAllocator::RefuseEachAllocationInTurn(
        [&](long n) {
            logger = nullptr;
            FailingAllocator::Arm(n);
            logger = CLogger::GetLogger(name.c_str());
            refusedTheLoggerItself |= FailingAllocator::RefusedNonThrowingCount() > 0;
        },
        [&](bool refused) {
            if (!refused) {
                // Past the last allocation: the call went through undisturbed.
                ASSERT_TRUE(logger);
                EXPECT_EQ(CLoggerInspector::Type(*logger), name);
                EXPECT_EQ(CLoggerInspector::FileName(*logger), PenholdTest::Widen("Runtime.log"));
                EXPECT_EQ(RegisteredCount(name), 1u);
                EXPECT_EQ(RegistrySize(), sizeBefore + 1);
                return;
            }
            // Every allocation on the way is needed for a whole logger: a logger made without one
            // of them (say, without its file name) must not be handed out or registered.
            EXPECT_FALSE(logger);
            EXPECT_EQ(RegisteredCount(name), 0u);
            EXPECT_EQ(RegistrySize(), sizeBefore);
        },
        100);
    EXPECT_TRUE(refusedTheLoggerItself) << "the logger object's own allocation was never refused";
    EXPECT_GE(refusals, 2);

    // Later requests find the one logger made at last.
    CComPtr<CLogger> again = CLogger::GetLogger(name.c_str());
    EXPECT_EQ(RegisteredCount(name), 1u);
    EXPECT_EQ(CLoggerInspector::Type(*again), name);
}

// A short name fits the string's inline buffer, a long one needs allocations of its own.
INSTANTIATE_TEST_SUITE_P(Names, GetLoggerOutOfMemory,
                         ::testing::Values("Db", "a logger name long enough to need the heap"));

}  // namespace
