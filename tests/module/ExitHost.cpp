// penhold_exit_host <log path> [<message units>]
//
// A host that returns from main while its threads still log: four threads write numbered lines
// ("t<thread> n<number, 8 digits>") without end through one logger, and main returns once each has
// written 100. The threads go on calling into the library while the process ends. With a message
// size, each message is padded with "x" to that many units and main returns after 3 lines a thread:
// lines longer than the sink's own buffer, whose writes the process's end must not split.

#include "ExitHost.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <log path> [<message units>]\n", argv[0]);
        return 2;
    }
    const size_t units = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
    const long linesBeforeReturn = units > 0 ? 3 : 100;
    CComPtr<Quillmark::CLogger> logger = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Exit"));
    if (!logger || logger->DirectToFile(Widen(argv[1]).c_str()) != 1) {
        return 3;
    }
    for (int thread = 0; thread < ExitHost::kThreads; ++thread) {
        std::thread([logger, thread, units] {
            bool refused = false;
            // Made once, the number written into it in place: a thread that allocates for every
            // line can be ended inside the heap's lock when the process ends, and under Wine the
            // teardown's next free then waits for ever.
            Text message = Widen("t" + std::to_string(thread) + " n00000000");
            const size_t digits = message.size() - 8;
            if (message.size() + 1 < units) {
                message += PENHOLD_TEXT(' ');
                message.append(units - message.size(), PENHOLD_TEXT('x'));
            }
            for (long number = 0;; ++number) {
                long rest = number;
                for (size_t i = 8; i-- > 0; rest /= 10) {
                    message[digits + i] = static_cast<Quillmark::WideChar>('0' + rest % 10);
                }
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
        while (g_written[thread].load() < linesBeforeReturn) {
            std::this_thread::yield();
        }
    }
    return 0;
}
