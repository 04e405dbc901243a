// Without the registry lock (its allocation failed at load, or the module is being torn down)
// every operation that needs registry work fails cleanly, and a logger whose file is open goes on
// writing: a line takes only its sink's lock. The lock is switched off at link time: the link wraps
// RegistryLock() for this executable only, so the test can take the lock away and give it back;
// the library itself is unchanged. RegistryLockRefusedAtLoadTest has a module that never had one.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "foundation/Locker.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

std::atomic<bool> g_lockMissing{false};

}  // namespace

// The names the linker's --wrap option gives Quillmark::RegistryLock().
extern "C" CLocker* __real__ZN9Quillmark12RegistryLockEv();
extern "C" CLocker* __wrap__ZN9Quillmark12RegistryLockEv() {
    return g_lockMissing ? nullptr : __real__ZN9Quillmark12RegistryLockEv();
}

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FileExists;
using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

class LockTakenAway {
public:
    LockTakenAway() { g_lockMissing = true; }
    ~LockTakenAway() { g_lockMissing = false; }
    LockTakenAway(const LockTakenAway&) = delete;
    LockTakenAway& operator=(const LockTakenAway&) = delete;
};

TEST(RegistryLockOffAtLink, EveryOperationFailsAndTheLibraryRecovers) {
    FixedClock clock;
    TempFolder folder;
    const WideString name = Widen("missing-lock-" + folder.Path());
    CLogger directed;
    ASSERT_EQ(1, directed.DirectToFile(folder.WidePath("directed.log").c_str()));
    ASSERT_EQ(1, directed.WriteLogLine(PENHOLD_TEXT("before"), Level::Warn));

    CLogger fresh;
    {
        LockTakenAway missing;
        ASSERT_EQ(nullptr, Quillmark::RegistryLock());
        EXPECT_FALSE(CLogger::GetLogger(name.c_str()));
        errno = EDOM;
        EXPECT_EQ(0, fresh.DirectToFile(folder.WidePath("fresh.log").c_str()));
        EXPECT_EQ(0, fresh.WriteLogLine(PENHOLD_TEXT("lost"), Level::Warn));
        EXPECT_EQ(1, directed.WriteLogLine(PENHOLD_TEXT("meanwhile"), Level::Warn));
        EXPECT_EQ(0, directed.DirectToFile(folder.WidePath("elsewhere.log").c_str()));
        EXPECT_EQ(EDOM, errno);
        // Copies still work on what the loggers hold.
        CLogger copy(directed);
        EXPECT_EQ(CLoggerInspector::Sink(directed), CLoggerInspector::Sink(copy));
        copy = fresh;
        EXPECT_EQ(nullptr, CLoggerInspector::Sink(copy));
    }
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(fresh));
    EXPECT_FALSE(FileExists(folder.Path("fresh.log")));
    EXPECT_FALSE(FileExists(folder.Path("elsewhere.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "before") + ExpectedLine("WARN\t", "", "meanwhile"),
              ReadFile(folder.Path("directed.log")));

    // With the lock back, the same loggers work as if nothing had happened.
    EXPECT_TRUE(CLogger::GetLogger(name.c_str()));
    EXPECT_EQ(1, fresh.WriteLogLine(PENHOLD_TEXT("fresh"), Level::Warn));
    EXPECT_EQ(1, directed.WriteLogLine(PENHOLD_TEXT("after"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "before") + ExpectedLine("WARN\t", "", "meanwhile") +
                  ExpectedLine("WARN\t", "", "after"),
              ReadFile(folder.Path("directed.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "fresh"), ReadFile("Runtime.log"));
}

}  // namespace
