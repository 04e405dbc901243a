/*
 * Runs the kill host as a child process on Windows and reads the reports it sends back, with the
 * same contract as the POSIX version. Start creates an anonymous pipe and makes only its writing
 * end inheritable. It then launches the host from the test executable's folder, with the handle's
 * value on the command line. Read polls the pipe about every millisecond until a whole report
 * arrives or the wait runs out. Kill terminates the host with a fixed exit code, and Wait blocks
 * until the host ends and checks for that code.
 */
#include <windows.h>

#include <algorithm>

#include "KillChild.h"

namespace Reliability {

namespace {

// What TerminateProcess gives the host as its exit code: no code of its own.
constexpr UINT kKilled = 0x4b1d;

// Keeps the running executable's folder up to its last separator and appends PENHOLD_KILL_HOST,
// widened one byte per character.
std::wstring HostPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // With no separator, npos plus one wraps to 0, so the whole path is erased and the bare host
    // name remains.
    path.erase(path.find_last_of(L"\\/") + 1);
    const std::string name = PENHOLD_KILL_HOST;
    return path + std::wstring(name.begin(), name.end());
}

}  // namespace

struct KillChild::Process {
    PROCESS_INFORMATION info = {};
    HANDLE reports = nullptr;
};

KillChild::KillChild() : m_process(new Process) {}

KillChild::~KillChild() {
    // Handles that are still null, as after a failed start, are skipped.
    for (const HANDLE handle :
         {m_process->reports, m_process->info.hProcess, m_process->info.hThread}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

std::string KillChild::Start(const std::string& logPath, bool rotation) {
    // Makes both pipe ends inheritable at creation; the reading end is made uninheritable just
    // below.
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
        return "CreatePipe failed";
    }
    // Only the writing end goes to the host, so the reading end sees the pipe break once the
    // host is gone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    m_process->reports = readEnd;

    const std::wstring host = HostPath();
    // An inherited handle keeps its value in the child, so the host can parse this decimal text
    // back into the same handle.
    const std::wstring handle = std::to_wstring(reinterpret_cast<uintptr_t>(writeEnd));
    const std::wstring path(logPath.begin(), logPath.end());
    std::wstring commandLine =
        L"\"" + host + L"\" \"" + path + L"\" " + handle + (rotation ? L" rotation" : L" plain");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // bInheritHandles is TRUE so the writing end reaches the host. The command line goes in as a
    // writable buffer because CreateProcessW may change it.
    const BOOL started = CreateProcessW(host.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &m_process->info);
    // Closed whether or not the start succeeded. Afterwards only the host holds the writing end,
    // so the pipe breaks when the host exits.
    CloseHandle(writeEnd);
    return started ? std::string()
                   : "CreateProcess failed, error " + std::to_string(GetLastError());
}

int KillChild::Read(KillReport* reports, int capacity, int waitMilliseconds) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(waitMilliseconds);
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_process->reports, nullptr, 0, nullptr, &available, nullptr)) {
            return -1;  // broken: the host is gone and its reports were read
        }
        // Reads only once a whole report is waiting, and rounds down to whole reports within
        // capacity. For example, 20 bytes available with capacity 512 reads 2 reports, or 16
        // bytes.
        if (available >= sizeof(KillReport)) {
            const DWORD wanted = static_cast<DWORD>(
                std::min<size_t>(available / sizeof(KillReport), static_cast<size_t>(capacity)) *
                sizeof(KillReport));
            DWORD got = 0;
            if (!ReadFile(m_process->reports, reports, wanted, &got, nullptr)) {
                return -1;
            }
            return static_cast<int>(got / sizeof(KillReport));
        }
        // The signed difference still gives the right answer when the 32-bit tick count wraps past
        // the deadline.
        if (static_cast<int32_t>(GetTickCount() - until) >= 0) {
            return 0;
        }
        Sleep(1);
    }
}

// The fixed exit code is what lets Wait tell this kill apart from the host ending by itself.
void KillChild::Kill() { TerminateProcess(m_process->info.hProcess, kKilled); }

std::string KillChild::Wait() {
    WaitForSingleObject(m_process->info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(m_process->info.hProcess, &code);
    return code == kKilled ? std::string()
                           : "the host ended by itself, exit code " + std::to_string(code);
}

}  // namespace Reliability
