// penhold_exit_host <log path>
//
// A host that returns from main while its threads still log: four threads write numbered lines
// ("t<thread> n<number>") without end through one logger, and main returns once each has written
// 100. The threads go on calling into the library while the process ends.

#include "ExitHost.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "penhold/Penhold.h"

namespace ExitHost {

std::atomic<int> g_refusedThreads{0};

}  // namespace ExitHost

namespace {

typedef std::basic_string<Quillmark::WideChar> Text;

Text Widen(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

std::atomic<long> g_written[ExitHost::kThreads];

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <log path>\n", argv[0]);
        return 2;
    }
    CComPtr<Quillmark::CLogger> logger = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Exit"));
    if (!logger || logger->DirectToFile(Widen(argv[1]).c_str()) != 1) {
        return 3;
    }
    for (int thread = 0; thread < ExitHost::kThreads; ++thread) {
        std::thread([logger, thread] {
            bool refused = false;
            for (long number = 0;; ++number) {
                const Text message =
                    Widen("t" + std::to_string(thread) + " n" + std::to_string(number));
                if (logger->WriteLogLine(message.c_str(), Quillmark::Level::Info) == 1) {
                    g_written[thread].store(number + 1);
                } else if (!refused) {
                    refused = true;
                    ExitHost::g_refusedThreads.fetch_add(1);
                }
            }
        }).detach();
    }
    for (int thread = 0; thread < ExitHost::kThreads; ++thread) {
        while (g_written[thread].load() < 100) {
            std::this_thread::yield();
        }
    }
    return 0;
}
