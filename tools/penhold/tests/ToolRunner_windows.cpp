/*
 * Runs the penhold tool found beside the test executable on Windows, with its arguments quoted
 * into one command line, and returns its exit status, standard output and standard error. Standard
 * input comes from a `.stdin` file written into the folder, or from a pipe that the parent fills
 * only after the child starts. Standard output goes to `.stdout`, or to a pipe whose reading end
 * is closed before launch. Standard error always goes to `.stderr`. After the wait, both output
 * files are read back and all three are removed.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "ToolRunner.h"

namespace PenholdTest {

namespace {

// Converts in two passes: the first call returns the length, the second fills the string. Empty
// input returns early so the API never sees a length of zero.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], size);
    return wide;
}

// Quoted so that the C runtime's command-line parser gives back exactly `argument`.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled, plus one, only when a quote follows them. For example, `a\"b`
        // gives three backslashes and then the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted.push_back(c);
        backslashes = 0;
    }
    // Trailing backslashes are doubled so they don't escape the closing quote: `dir\` becomes
    // `"dir\\"`.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

std::wstring ToolPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the executable's folder with its separator. With no separator, npos + 1 wraps to 0 and
    // only the tool's file name remains.
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + Wide(PENHOLD_TOOL_FILE);
}

HANDLE InheritableFile(const std::wstring& path, bool write) {
    // Inheritable, because CreateProcessW is called with handle inheritance on.
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A pipe whose end for the child is inheritable and whose other end is not.
bool ChildPipe(HANDLE* childEnd, HANDLE* ownEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = INVALID_HANDLE_VALUE;
    HANDLE write = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read, &write, &inherit, 0)) {
        return false;
    }
    *childEnd = childReads ? read : write;
    *ownEnd = childReads ? write : read;
    // If the child inherited the parent's end, the pipe would stay open from its side: the child
    // would never see end of input, and its writes would never fail.
    SetHandleInformation(*ownEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Fails once the reader has gone, as a producer in a pipeline sees it.
bool WriteAll(HANDLE pipe, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Writes at most 64 KiB per call. A write of zero bytes counts as failure, so the loop
        // can't spin forever.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 65536));
        DWORD written = 0;
        if (!WriteFile(pipe, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& folder, const RunOptions& options) {
    const std::string inPath = folder + "/.stdin";
    const std::string outPath = folder + "/.stdout";
    const std::string errPath = folder + "/.stderr";
    // With pipeInput, the input is written into the pipe after launch instead.
    if (!options.pipeInput) {
        std::ofstream(inPath, std::ios::binary) << input;
    }

    const std::wstring application = ToolPath();
    std::wstring commandLine = Quoted(application);
    for (const std::string& argument : arguments) {
        commandLine += L" " + Quoted(Wide(argument));
    }

    ToolRun run;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE out = INVALID_HANDLE_VALUE;
    HANDLE producer = INVALID_HANDLE_VALUE;
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (options.pipeInput) {
        // The result is ignored. On failure `in` stays invalid, and the check before
        // CreateProcessW skips the launch.
        ChildPipe(&in, &producer, true);
    } else {
        in = InheritableFile(Wide(inPath), false);
    }
    if (options.closedOutput) {
        // The reader goes before the child starts.
        if (ChildPipe(&out, &reader, false)) {
            CloseHandle(reader);
        }
    } else {
        out = InheritableFile(Wide(outPath), true);
    }
    const HANDLE err = InheritableFile(Wide(errPath), true);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    const std::wstring workingFolder =
        Wide(options.workingFolder.empty() ? folder : options.workingFolder);
    // If any handle failed to open, no process starts and `run` keeps its initial values.
    if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       workingFolder.c_str(), &startup, &process)) {
        if (producer != INVALID_HANDLE_VALUE) {
            // The child holds its own copy of the reading end; this one would keep the pipe open.
            CloseHandle(in);
            in = INVALID_HANDLE_VALUE;
            // The input is written only after launch because the pipe can hold less than all of
            // it. inputTaken records whether every byte was accepted.
            run.inputTaken = WriteAll(producer, input);
            // Closing the last writing end gives the child end of input.
            CloseHandle(producer);
            producer = INVALID_HANDLE_VALUE;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
            run.status = static_cast<int>(code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Handles closed earlier were reset to invalid, so none is closed twice.
    for (const HANDLE handle : {in, out, err, producer}) {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    // An unopened file reads as an empty string, as happens with closedOutput, which leaves no
    // `.stdout`.
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    // Removing a file that was never created fails without effect.
    std::remove(inPath.c_str());
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

}  // namespace PenholdTest
