// A host that logs numbered lines from several threads until it is killed, and reports on a pipe
// every call that has returned. With "rotation" it also reports the rotation's move, and slows it
// down, so its killer can strike inside it.
//
//   penhold_kill_host <log path> <report pipe> plain|rotation
//
// The report pipe is a file descriptor on Linux, an inherited handle on Windows.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KillPlan.h"
#include "KillReports.h"
#include "penhold/Penhold.h"
#include "platform/SystemHooks.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

namespace {

using Reliability::SendReport;

int SlowMove(const WCHAR* from, const WCHAR* to) {
    SendReport(Reliability::kAboutToMove, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(PENHOLD_KILL_MOVE_PAUSE_MS));
    const int moved = Quillmark::Platform::DefaultSystemHooks().moveFileReplacing(from, to);
    SendReport(Reliability::kMoved, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(PENHOLD_KILL_MOVE_PAUSE_MS));
    return moved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <log path> <report pipe> plain|rotation\n", argv[0]);
        return 2;
    }
    Reliability::OpenReports(argv[2]);
    const bool rotation = std::strcmp(argv[3], "rotation") == 0;

    const PenholdTest::FixedClock clock;
    if (rotation) {
        Quillmark::Platform::g_systemHooks.moveFileReplacing = &SlowMove;
    }
    CComPtr<Quillmark::CLogger> logger =
        Quillmark::CLogger::GetLogger(PenholdTest::Widen(Reliability::kKillType).c_str());
    if (!logger || logger->DirectToFile(PenholdTest::Widen(argv[1]).c_str()) != 1) {
        return 3;
    }

    // Bounded: in rotation mode the host stops before a second rotation could drop the first
    // backup.
    const int64_t lines = rotation ? 60 : 100000;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < Reliability::kKillThreads; ++writer) {
        writers.emplace_back([&logger, rotation, lines, writer] {
            for (int64_t sequence = 0; sequence < lines; ++sequence) {
                const WideString message = Reliability::NumberedMessage(
                    writer, sequence, Reliability::KillUnits(rotation, writer, sequence));
                if (logger->WriteLogLine(message.c_str(), Reliability::kKillLevel) != 1) {
                    std::_Exit(4);
                }
                SendReport(writer, static_cast<int32_t>(sequence));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    // A killer that is late must still find the host alive; one that is gone leaves it to end.
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
}
