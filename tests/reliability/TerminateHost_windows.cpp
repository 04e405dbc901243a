// penhold_terminate_host <log path> <message units> <delay ms>
//
// Three threads write long numbered lines ("t<thread> n<number> xx...x", padded to the given
// units) through one logger; after the delay main ends each of them with TerminateThread,
// wherever it is, waits for them to be gone, and ends the process with TerminateProcess, so that
// nothing runs after the threads' end that could finish or repair their lines. Each thread stops on
// its own after a bounded number of lines, well below the size limit: a thread ended inside a
// rotation is not what this host is about.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "penhold/Penhold.h"

namespace {

constexpr int kThreads = 3;

struct Writer {
    Quillmark::CLogger* logger;
    int thread;
    size_t units;
};

DWORD WINAPI WriteLines(void* argument) {
    const Writer& writer = *static_cast<const Writer*>(argument);
    const size_t lines = 9000000 / kThreads / writer.units;
    for (size_t number = 0; number < lines; ++number) {
        const std::string head =
            "t" + std::to_string(writer.thread) + " n" + std::to_string(number) + " ";
        std::basic_string<Quillmark::WideChar> message(head.begin(), head.end());
        message.append(writer.units - message.size(), PENHOLD_TEXT('x'));
        writer.logger->WriteLogLine(message.c_str(), Quillmark::Level::Info);
    }
    Sleep(INFINITE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <log path> <message units> <delay ms>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    CComPtr<Quillmark::CLogger> logger = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Ended"));
    if (!logger ||
        logger->DirectToFile(
            std::basic_string<Quillmark::WideChar>(path.begin(), path.end()).c_str()) != 1) {
        return 3;
    }
    Writer writers[kThreads];
    HANDLE threads[kThreads];
    for (int thread = 0; thread < kThreads; ++thread) {
        writers[thread] = Writer{logger.p, thread, std::strtoul(argv[2], nullptr, 10)};
        threads[thread] = CreateThread(nullptr, 0, &WriteLines, &writers[thread], 0, nullptr);
        if (threads[thread] == nullptr) {
            return 4;
        }
    }
    Sleep(std::strtoul(argv[3], nullptr, 10));
    for (const HANDLE thread : threads) {
        TerminateThread(thread, 0);
    }
    // A thread inside a write ends when the write is done. Ending the process before that would
    // kill the write itself, which is another fault (a killed process), not this one. Wine marks
    // a thread ended as soon as it is told to end it, before the thread's write returns: the pause
    // lets such a write finish.
    if (WaitForMultipleObjects(kThreads, threads, TRUE, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(GetCurrentProcess(), 5);
    }
    Sleep(200);
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}
