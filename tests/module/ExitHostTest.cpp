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

// The number in "... INFO\tExit - t<thread> n<number>[ xx...x]\r\n", or -1 when the line is not
// such a line, or its message is not `units` long (0: not padded).
long NumberOf(const std::string& line, int* thread, size_t units = 0) {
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
    std::string digits = rest.substr(3);
    if (units > 0) {
        const size_t pad = digits.find(' ');
        if (pad == std::string::npos || rest.size() + 1 != units ||
            digits.find_first_not_of('x', pad + 1) != std::string::npos) {
            return -1;
        }
        digits.resize(pad);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stol(digits);
}

// Runs the host once and checks its file: whole lines only, each thread's in order and without a
// gap, at least `atLeast` a thread (when the file did not rotate). `units` is the padded
// message size, 0 for short lines.
void RunHostOnce(size_t units, long atLeast) {
    PenholdTest::TempFolder folder;
    std::vector<std::string> arguments{"exit.log"};
    if (units > 0) {
        arguments.push_back(std::to_string(units));
    }
    const PenholdTest::ToolRun result = PenholdTest::RunTool(arguments, "", folder.Path());
    EXPECT_EQ(0, result.status) << result.err;

    // Long lines fill 10 MiB quickly while the process ends: the file may have rotated, more than
    // once, and then each thread's lines start wherever the backup starts.
    const std::string backup = folder.Path("exit.log.logbk");
    const bool rotated = PenholdTest::FileExists(backup);
    const std::string bytes = (rotated ? PenholdTest::ReadFile(backup) : std::string()) +
                              PenholdTest::ReadFile(folder.Path("exit.log"));
    std::vector<long> next(ExitHost::kThreads, rotated ? -1 : 0);
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = bytes.substr(start, end + 2 - start);
        int thread = -1;
        const long number = NumberOf(line, &thread, units);
        ASSERT_GE(number, 0) << "a damaged line: " << ::testing::PrintToString(line.substr(0, 80));
        long& due = next[static_cast<size_t>(thread)];
        ASSERT_EQ(due < 0 ? number : due, number) << "thread " << thread;
        due = number + 1;
    }
    EXPECT_EQ(bytes.size(), start)
        << "the file ends in part of a line, " << bytes.size() - start << " bytes";
    // Past a second rotation a thread's lines may all have gone with the first backup.
    for (int thread = 0; thread < ExitHost::kThreads && !rotated; ++thread) {
        EXPECT_GE(next[static_cast<size_t>(thread)], atLeast) << "thread " << thread;
    }
}

TEST(ExitHost, ThreadsLoggingWhileMainReturnsLeaveWholeLines) {
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        RunHostOnce(0, 100);
    }
}

// Lines longer than the sink's 8 KiB buffer: Windows ends the other threads before the module's
// teardown runs, wherever they are, so a line written in several writes could be left half
// written. Each line is one write, and so whole or absent.
TEST(ExitHost, LongLinesWhileMainReturnsAreWholeOrAbsent) {
    for (const size_t units : {size_t{8193}, size_t{100000}}) {
        for (int run = 0; run < 6; ++run) {
            SCOPED_TRACE(std::to_string(units) + " units, run " + std::to_string(run));
            RunHostOnce(units, 3);
        }
    }
}

}  // namespace
