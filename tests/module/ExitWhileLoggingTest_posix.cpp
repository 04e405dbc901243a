// A process that ends while another thread is in the middle of a line. The writer is held inside
// its line (in the clock hook, with its file's lock held) until the exiting thread has begun the
// library's teardown and either finished it or stopped to wait for the line. The line must then be
// finished whole, nothing the teardown freed may be touched (AddressSanitizer watches that), and a
// call made after teardown began must fail cleanly. All of it in a child process that exits.

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "ReportingChild_posix.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/SystemHooks.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::Report;
using Quillmark::CLogger;

// The child's log file.
std::string g_path;
std::atomic<bool> g_inChild{false};
std::atomic<bool> g_holdNextLine{false};
std::atomic<bool> g_writerInside{false};
std::atomic<bool> g_teardownOver{false};
std::atomic<bool> g_writerDone{false};
// The held line never ends, as a write to a pipe that nobody reads.
std::atomic<bool> g_holdForever{false};

// Constructed before the library's own objects, so destroyed after them: tells the writer that
// teardown ran to its end, then keeps the process alive until the writer is done, so that
// whatever its line touches is touched before the process goes.
struct AfterLibraryTeardown {
    ~AfterLibraryTeardown() {
        if (!g_inChild.load()) {
            return;
        }
        g_teardownOver.store(true);
        if (g_holdForever.load()) {
            Report("teardown over");
            return;
        }
        while (!g_writerDone.load()) {
            std::this_thread::yield();
        }
    }
};
__attribute__((init_priority(101))) AfterLibraryTeardown g_afterLibraryTeardown;

// Whether the process's main thread is asleep in the kernel waiting on a lock word.
bool MainThreadWaitsOnALock() {
    std::ifstream in("/proc/self/task/" + std::to_string(getpid()) + "/syscall");
    long number = -1;
    return static_cast<bool>(in >> number) && number == SYS_futex;
}

void HoldingClock(FILETIME* time) {
    if (g_holdNextLine.exchange(false)) {
        g_writerInside.store(true);
        while (g_holdForever.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Teardown has begun once the library is closed for calls.
        while (!g_teardownOver.load() &&
               !(Quillmark::RegistryLock() == nullptr && MainThreadWaitsOnALock())) {
            std::this_thread::yield();
        }
    }
    Quillmark::Platform::DefaultSystemHooks().getSystemTimeAsFileTime(time);
}

void RunChild() {
    g_inChild.store(true);
    // A teardown that waits for a line that never ends must not hang the suite.
    alarm(60);
    CComPtr<CLogger> logger = CLogger::GetLogger(PENHOLD_TEXT("Writer"));
    if (!logger || logger->DirectToFile(PenholdTest::Widen(g_path).c_str()) != 1) {
        Report("setup failed");
        std::_Exit(5);
    }
    Quillmark::Platform::g_systemHooks.getSystemTimeAsFileTime = &HoldingClock;
    std::thread writer([logger] {
        g_holdNextLine.store(true);
        const int during = logger->WriteLogLine(PENHOLD_TEXT("mid-line"), Quillmark::Level::Warn);
        Report("during " + std::to_string(during));
        const int after =
            logger->WriteLogLine(PENHOLD_TEXT("after teardown"), Quillmark::Level::Warn);
        Report("after " + std::to_string(after));
        g_writerDone.store(true);
    });
    writer.detach();
    while (!g_writerInside.load()) {
        std::this_thread::yield();
    }
    Report("exit");
    std::exit(0);
}

TEST(ExitWhileLogging, LineInFlightIsFinishedWholeAndLaterCallsFail) {
    PenholdTest::TempFolder folder;
    g_path = folder.Path("exit.log");
    const PenholdTest::ChildEnd child = PenholdTest::RunReportingChild(&RunChild);
    EXPECT_TRUE(child.ExitedCleanly())
        << "child status " << child.status << " (a signal, or a sanitizer's report on its stderr)";

    EXPECT_EQ("exit\nduring 1\nafter 0\n", child.events);
    const std::string bytes = PenholdTest::ReadFile(g_path);
    const std::string ending = "WARN\tWriter - mid-line\r\n";
    EXPECT_TRUE(bytes.size() > ending.size() &&
                bytes.compare(bytes.size() - ending.size(), ending.size(), ending) == 0 &&
                bytes.find("\r\n") == bytes.size() - 2)
        << "the file holds " << ::testing::PrintToString(bytes);
}

TEST(ExitWhileLogging, LineThatNeverEndsDoesNotHoldUpTheEnd) {
    PenholdTest::TempFolder folder;
    g_path = folder.Path("stuck.log");
    g_holdForever.store(true);
    const PenholdTest::ChildEnd child = PenholdTest::RunReportingChild(&RunChild);
    g_holdForever.store(false);
    EXPECT_TRUE(child.ExitedCleanly())
        << "child status " << child.status << " (a signal, or a sanitizer's report on its stderr)";
    // Teardown gave up waiting and left the registries to the system: nothing was freed under the
    // writer, and nothing of its line reached the file.
    EXPECT_EQ("exit\nteardown over\n", child.events);
    EXPECT_EQ("", PenholdTest::ReadFile(g_path));
}

}  // namespace
