// Threads writing long lines are ended by TerminateThread at a random moment, and the process right
// after them, again and again (a host of its own per run): the file must hold whole lines only.
// A line goes out in one write, so a thread ends before or after it; a line longer than the 8 KiB
// line buffer used to go out in several, and a thread ended between them left part of it.
//
// The host ends itself at once rather than write on: under Wine a thread ended inside a system
// call can leave Wine's own locks held, and the next call of the process may then never return.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "LogLines.h"
#include "support/TestFiles.h"

namespace {

std::wstring HostPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path.erase(path.find_last_of(L"\\/") + 1);
    const std::string name = PENHOLD_TERMINATE_HOST;
    return path + std::wstring(name.begin(), name.end());
}

// Runs the host; an empty string when it ended as it should.
std::string RunHost(const std::string& logPath, size_t units, uint64_t delay) {
    const std::wstring host = HostPath();
    const std::wstring path(logPath.begin(), logPath.end());
    std::wstring commandLine = L"\"" + host + L"\" \"" + path + L"\" " + std::to_wstring(units) +
                               L" " + std::to_wstring(delay);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(host.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return "CreateProcess failed, error " + std::to_string(GetLastError());
    }
    std::string failed;
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        failed = "the host did not end";
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return failed.empty() && code != 0 ? "the host failed, exit code " + std::to_string(code)
                                       : failed;
}

// Whether the line is "<timestamp> INFO\tEnded - t<thread> n<number> xx...x\r\n" with a message of
// `units` units.
bool IsWholeLine(const std::string& line, size_t units) {
    const std::string marker = " INFO\tEnded - t";
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n")) {
        return false;
    }
    const std::string message =
        line.substr(at + marker.size() - 1, line.size() - 2 - (at + marker.size() - 1));
    const size_t pad = message.find(' ', message.find(" n") + 1);
    return message.size() == units && pad != std::string::npos &&
           message.find_first_not_of('x', pad + 1) == std::string::npos;
}

TEST(TerminatedThread, LeavesWholeLinesOnly) {
    constexpr int kRuns = 8;
    Reliability::Random random(20260303);
    int endedWhileWriting = 0;
    for (const size_t units : {size_t{8193}, size_t{100000}}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::to_string(units) + " units, run " + std::to_string(run));
            PenholdTest::TempFolder folder;
            const std::string path = folder.Path("ended.log");
            ASSERT_EQ("", RunHost(path, units, random.Between(0, 20)));

            const std::string bytes = PenholdTest::ReadFile(path);
            size_t lines = 0;
            size_t start = 0;
            for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                ASSERT_TRUE(IsWholeLine(bytes.substr(start, end + 2 - start), units))
                    << "a damaged line at " << start;
                ++lines;
            }
            EXPECT_EQ(bytes.size(), start)
                << "the file ends in part of a line, " << bytes.size() - start << " bytes";
            endedWhileWriting += lines < 3 * (9000000 / 3 / units) ? 1 : 0;
        }
    }
    std::printf("[ figures  ] terminated: %d of %d hosts had their threads ended while writing\n",
                endedWhileWriting, 2 * kRuns);
    EXPECT_GT(endedWhileWriting, 0) << "every thread was done before it was ended";
}

}  // namespace
