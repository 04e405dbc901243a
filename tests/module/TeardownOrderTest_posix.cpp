// The order in which the process-wide objects go at unload, watched from a child process that ends
// normally: the sink registry first, then the logger registry, whose loggers close the files
// that only the registries kept open. Each sink's stream reports its own close into a pipe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ReportingChild_posix.h"
#include "penhold/Penhold.h"
#include "platform/SystemHooks.h"

namespace {

using PenholdTest::Report;
using Quillmark::CLogger;

// A stream that stores nothing and tells the pipe when it is closed.
int CloseStream(void* cookie) {
    std::string* const name = static_cast<std::string*>(cookie);
    Report("closed " + *name);
    delete name;
    return 0;
}

ssize_t DiscardBytes(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

FILE* OpenReportingStream(const WCHAR* path, const WCHAR*) {
    std::string* const name = new std::string;
    for (; *path != 0; ++path) {
        name->push_back(static_cast<char>(*path));
    }
    cookie_io_functions_t functions = {};
    functions.write = &DiscardBytes;
    functions.close = &CloseStream;
    return fopencookie(name, "w", functions);
}

// In the child: build the registries' state, then end the process the ordinary way.
void RunChild() {
    Quillmark::Platform::g_systemHooks.openFile = &OpenReportingStream;
    bool ok = true;
    auto direct = [&ok](const WCHAR* name, const WCHAR* path) {
        CComPtr<CLogger> logger = CLogger::GetLogger(name);
        ok = ok && logger && logger->DirectToFile(path) == 1;
    };
    // Two loggers share a-pair; Mover leaves b-left for c-moved, so the sink registry alone
    // holds b-left; Solo has d-solo to itself. Were all of them closed by the sink registry's
    // teardown, b-left would not be the first whichever way the map is walked.
    direct(PENHOLD_TEXT("PairA"), PENHOLD_TEXT("a-pair"));
    direct(PENHOLD_TEXT("PairB"), PENHOLD_TEXT("a-pair"));
    direct(PENHOLD_TEXT("Mover"), PENHOLD_TEXT("b-left"));
    direct(PENHOLD_TEXT("Mover"), PENHOLD_TEXT("c-moved"));
    direct(PENHOLD_TEXT("Solo"), PENHOLD_TEXT("d-solo"));
    Report(ok ? "exit" : "setup failed");
    std::exit(0);
}

TEST(TeardownOrder, SinkRegistryGoesFirstThenLoggersCloseTheirFiles) {
    const PenholdTest::ChildEnd child = PenholdTest::RunReportingChild(&RunChild);
    EXPECT_TRUE(child.ExitedCleanly()) << "child status " << child.status;
    const std::string& events = child.events;

    // Nothing closes before the process ends. Then the sink registry's teardown closes the one
    // sink it alone held; the logger registry's closes each other file as its last logger goes,
    // in whatever order the map is destroyed.
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = events.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(events.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 5u) << events;
    EXPECT_EQ(lines[0], "exit");
    EXPECT_EQ(lines[1], "closed b-left") << events;
    std::sort(lines.begin() + 2, lines.end());
    EXPECT_EQ(lines[2], "closed a-pair") << events;
    EXPECT_EQ(lines[3], "closed c-moved") << events;
    EXPECT_EQ(lines[4], "closed d-solo") << events;
}

}  // namespace
