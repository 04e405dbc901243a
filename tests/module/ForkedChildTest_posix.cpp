// A child forked while another thread of the parent is between reading a logger's sink and taking
// its line lock (the counted window that teardown waits for): only the forking thread lives on in
// the child, so the child must not count that thread, or its teardown at exit would wait for it
// for its whole allowance.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "ReportingChild_posix.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"

namespace {

using PenholdTest::Report;
using PenholdTest::RunReportingChild;

// In the parent while the child is forked: a thread inside the window and one opening a file, as
// counted (the counts are what a thread inside would leave; no thread can be held there).
struct InsideForTheFork {
    InsideForTheFork() {
        Quillmark::g_lineWindows[5].threads.fetch_add(1);
        Quillmark::g_openersOutside.fetch_add(1);
    }
    ~InsideForTheFork() {
        Quillmark::g_lineWindows[5].threads.fetch_sub(1);
        Quillmark::g_openersOutside.fetch_sub(1);
    }
};

void ReportCounts() {
    uint32_t windows = 0;
    for (const Quillmark::LineWindowSlot& slot : Quillmark::g_lineWindows) {
        windows += slot.threads.load();
    }
    Report("windows " + std::to_string(windows));
    Report("openers " + std::to_string(Quillmark::g_openersOutside.load()));
    std::exit(0);
}

TEST(ForkedChild, CountsNoThreadOfItsParent) {
    // The library is in use, as in a host that forks.
    ASSERT_TRUE(Quillmark::CLogger::GetLogger(PENHOLD_TEXT("BeforeFork")));
    const InsideForTheFork inside;
    const PenholdTest::ChildEnd end = RunReportingChild(&ReportCounts);
    EXPECT_TRUE(end.ExitedCleanly());
    EXPECT_EQ("windows 0\nopeners 0\n", end.events);
}

}  // namespace
