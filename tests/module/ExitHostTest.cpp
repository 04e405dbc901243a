// A host whose threads still log when main returns, run again and again: it must end without a
// crash or a sanitizer's report, and its file must hold whole lines only, each thread's in order
// and without a gap.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExitHost.h"
#include "ToolRunner.h"
#include "support/TestFiles.h"

namespace {

// The number in "... INFO\tExit - t<thread> n<number>\r\n", or -1 when the line is not such a line.
long NumberOf(const std::string& line, int* thread) {
    const std::string marker = " INFO\tExit - t";
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.empty() || line[0] < '0' || line[0] > '9' ||
        line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
        return -1;
    }
    const std::string rest = line.substr(at + marker.size(), line.size() - 2 - at - marker.size());
    const size_t space = rest.find(" n");
    if (space != 1 || rest[0] < '0' || rest[0] >= '0' + ExitHost::kThreads) {
        return -1;
    }
    *thread = rest[0] - '0';
    const std::string digits = rest.substr(3);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stol(digits);
}

TEST(ExitHost, ThreadsLoggingWhileMainReturnsLeaveWholeLines) {
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        PenholdTest::TempFolder folder;
        const PenholdTest::ToolRun result = PenholdTest::RunTool({"exit.log"}, "", folder.Path());
        EXPECT_EQ(0, result.status) << result.err;

        const std::string bytes = PenholdTest::ReadFile(folder.Path("exit.log"));
        std::vector<long> next(ExitHost::kThreads, 0);
        size_t start = 0;
        for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = bytes.substr(start, end + 2 - start);
            int thread = -1;
            const long number = NumberOf(line, &thread);
            ASSERT_GE(number, 0) << "a damaged line: " << ::testing::PrintToString(line);
            ASSERT_EQ(next[static_cast<size_t>(thread)], number) << "thread " << thread;
            ++next[static_cast<size_t>(thread)];
        }
        EXPECT_EQ(bytes.size(), start) << "the file ends in part of a line";
        for (int thread = 0; thread < ExitHost::kThreads; ++thread) {
            EXPECT_GE(next[static_cast<size_t>(thread)], 100) << "thread " << thread;
        }
    }
}

}  // namespace
