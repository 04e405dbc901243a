#pragma once
// What the killed host writes and how it reports, shared by the host and the test that kills it.

#include <cstdint>
#include <string>

#include "LogLines.h"

namespace Reliability {

constexpr int kKillLevel = 20000;
constexpr char kKillType[] = "Killed";
constexpr int kKillThreads = 4;

// Reports on the pipe: a writer's line whose call has returned, or the rotation's progress.
struct KillReport {
    int32_t writer;
    int32_t sequence;
};
constexpr int32_t kAboutToMove = -1;
constexpr int32_t kMoved = -2;

// Line sizes: mostly short, now and then longer than the sink's 8 KiB write buffer, so a kill can
// land between two writes of one line. Big lines (64 Ki units) make rotations come quickly.
inline size_t KillUnits(bool bigLines, int writer, int64_t sequence) {
    if (bigLines) {
        return 65536;
    }
    Random random(static_cast<uint64_t>(writer) << 40 ^ static_cast<uint64_t>(sequence));
    const uint64_t pick = random.Next();
    return pick % 10 == 0 ? 9000 + pick % 20000 : 40 + pick % 2000;
}

inline std::string KillLine(bool bigLines, int writer, int64_t sequence) {
    return ExpectedLine(
        TagOf(kKillLevel), kKillType,
        ReferenceUtf8(NumberedMessage(writer, sequence, KillUnits(bigLines, writer, sequence))));
}

}  // namespace Reliability
