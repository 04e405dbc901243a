// A module whose registry lock could not be made at load (its allocation refused before the
// library's static objects were made) stays loaded and refuses every operation that needs the
// lock, instead of crashing or racing. RegistryLockOffAtLinkTest takes a made lock away instead.

#include <gtest/gtest.h>

#include <cstdio>

#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "support/FailingAllocator.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace FailingAllocator = PenholdTest::FailingAllocator;

// Runs before the library's static objects (default priority), so the registry lock's
// non-throwing allocation is refused.
struct RefuseAtLoad {
    RefuseAtLoad() { FailingAllocator::FailNonThrowingAllocations(); }
};
__attribute__((init_priority(101))) RefuseAtLoad g_refuseAtLoad;

long g_refusedAtLoad = 0;

// Runs after every static constructor, before the first test.
class MemoryBackAfterLoad : public ::testing::Environment {
public:
    void SetUp() override {
        g_refusedAtLoad = FailingAllocator::RefusedNonThrowingCount();
        FailingAllocator::Disarm();
    }
};
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new MemoryBackAfterLoad);

class RegistryLockRefusedAtLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(g_refusedAtLoad, 0) << "no allocation was refused while the module loaded";
        ASSERT_EQ(Quillmark::RegistryLock(), nullptr) << "the registry lock was made after all";
    }
    PenholdTest::TempFolder m_folder;
};

TEST_F(RegistryLockRefusedAtLoad, GetLoggerGivesEmptyPointers) {
    EXPECT_FALSE(CLogger::GetLogger(PENHOLD_TEXT("Orders")));
    EXPECT_FALSE(CLogger::GetLogger(PENHOLD_TEXT("")));
    EXPECT_FALSE(CLogger::GetLogger(nullptr));
    EXPECT_TRUE(Quillmark::Loggers().empty());
}

TEST_F(RegistryLockRefusedAtLoad, OwnLoggerWritesNothingAndSaysSo) {
    std::remove("Runtime.log");
    CLogger logger;
    EXPECT_EQ(logger.DirectToFile(m_folder.WidePath("own.log").c_str()), 0);
    EXPECT_EQ(logger.WriteLogLine(PENHOLD_TEXT("lost"), Quillmark::Level::Fatal), 0);
    EXPECT_EQ(CLoggerInspector::Sink(logger), nullptr);
    EXPECT_FALSE(PenholdTest::FileExists(m_folder.Path("own.log")));
    EXPECT_FALSE(PenholdTest::FileExists("Runtime.log"));
    EXPECT_TRUE(Quillmark::Sinks().empty());
}

TEST_F(RegistryLockRefusedAtLoad, OperationsWithoutTheLockStillWork) {
    CLogger logger;
    EXPECT_EQ(logger.SetLogLevel(Quillmark::Level::Warn), 1);
    CLogger copy(logger);
    EXPECT_EQ(CLoggerInspector::Threshold(copy), Quillmark::Level::Warn);
    CLogger assigned;
    assigned = logger;
    EXPECT_EQ(CLoggerInspector::Threshold(assigned), Quillmark::Level::Warn);
    EXPECT_EQ(CLoggerInspector::FileName(assigned), PenholdTest::Widen("Runtime.log"));
}

}  // namespace
