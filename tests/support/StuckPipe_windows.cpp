/*
 * Windows stuck pipe: a named pipe server with a small inbound buffer that reads only when asked.
 * The library connects as writer by the path, Accept completes that connection, Full peeks at the
 * waiting bytes and Drain blocks on reads.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "support/StuckPipe.h"

namespace PenholdTest {

namespace {

std::atomic<int> g_pipes{0};
constexpr DWORD kBuffer = 4096;

HANDLE ReaderOf(long long reader) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(reader));
}

}  // namespace

// The process id plus a per-process counter keep each pipe's name unique.
StuckPipe::StuckPipe(const std::string&)
    : m_path("\\\\.\\pipe\\penhold-stuck-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(g_pipes.fetch_add(1))) {
    const std::wstring name(m_path.begin(), m_path.end());
    // One instance, inbound only, with kBuffer bytes of input buffer, so a longer line blocks its
    // writer.
    const HANDLE reader = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, kBuffer, 0, nullptr);
    m_ready = reader != INVALID_HANDLE_VALUE;
    m_reader = m_ready ? static_cast<long long>(reinterpret_cast<intptr_t>(reader)) : -1;
}

StuckPipe::~StuckPipe() {
    if (m_ready) {
        CloseHandle(ReaderOf(m_reader));
    }
}

// ERROR_PIPE_CONNECTED means the writer connected before this call, which also counts as accepted.
bool StuckPipe::Accept() {
    return m_ready && (ConnectNamedPipe(ReaderOf(m_reader), nullptr) != FALSE ||
                       GetLastError() == ERROR_PIPE_CONNECTED);
}

bool StuckPipe::Full() const {
    DWORD waiting = 0;
    return PeekNamedPipe(ReaderOf(m_reader), nullptr, 0, nullptr, &waiting, nullptr) != FALSE &&
           waiting >= kBuffer;
}

std::string StuckPipe::Drain(size_t count) {
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < count) {
        DWORD got = 0;
        if (!ReadFile(ReaderOf(m_reader), chunk, sizeof(chunk), &got, nullptr) || got == 0) {
            break;
        }
        bytes.append(chunk, got);
    }
    return bytes;
}

}  // namespace PenholdTest
