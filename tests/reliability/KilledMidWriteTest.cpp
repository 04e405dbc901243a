// A host logging from several threads is killed at a random moment (SIGKILL on Linux,
// TerminateProcess on Windows), again and again. Every line whose call had returned must be in the
// file, byte for byte; at most the lines in flight at the kill are missing; only the last line may
// be cut off. Some trials kill inside a rotation, before, between and after the move: then every
// returned line is in the backup or the fresh file, none in neither, and the backup holds whole
// lines only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KillChild.h"
#include "KillPlan.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using Reliability::KillLine;
using Reliability::KillReport;
using Reliability::Random;

constexpr uint64_t kFirstSeed = 20260303;
constexpr int kPlainTrials = PENHOLD_KILL_PLAIN_TRIALS;
constexpr int kRotationTrials = PENHOLD_KILL_ROTATION_TRIALS;
// Rotation trials added, aimed at a moment of the move that no trial has hit yet.
constexpr int kMaxExtraTrials = 15;
// The host pauses this long on each side of the move.
constexpr int kPauseMicroseconds = PENHOLD_KILL_MOVE_PAUSE_MS * 1000;
const char kOldBackup[] = "a line of an earlier run\r\n";

// Where a rotation trial aims its kill; where it lands is read from the files afterwards.
enum Moment { kBeforeMove, kBetweenMoveAndOpen, kAfterOpen, kNoMove };

struct Outcome {
    std::vector<int64_t> lastReported = std::vector<int64_t>(Reliability::kKillThreads, -1);
    bool sawMove = false;
};

// Plain trials: kill 0 to 30 ms after the first line returned. Rotation trials: after the
// announcement of the move, within the pause before it; after the report of the move, within the
// pause before the fresh file's open; or well after that open.
struct Strike {
    int32_t trigger;
    std::chrono::microseconds delay;
};

Strike StrikeAt(Moment moment, Random& random) {
    const uint64_t pause = kPauseMicroseconds;
    switch (moment) {
        case kBeforeMove:
            return {Reliability::kAboutToMove,
                    std::chrono::microseconds(random.Between(0, pause * 3 / 4))};
        case kBetweenMoveAndOpen:
            return {Reliability::kMoved,
                    std::chrono::microseconds(random.Between(0, pause * 3 / 4))};
        case kAfterOpen:
            return {Reliability::kMoved,
                    std::chrono::microseconds(random.Between(pause * 3 / 2, pause * 9 / 2))};
        case kNoMove:
            break;
    }
    return {0, std::chrono::microseconds(random.Between(0, 30000))};
}

// Starts the host, kills it as the strike says, and collects every report it made.
Outcome RunHost(const std::string& logPath, bool rotation, const Strike& strike) {
    Outcome outcome;
    Reliability::KillChild child;
    const std::string failed = child.Start(logPath, rotation);
    if (!failed.empty()) {
        ADD_FAILURE() << failed;
        return outcome;
    }
    bool armed = false;
    bool killed = false;
    std::chrono::steady_clock::time_point deadline;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed && (now > giveUp || (armed && now >= deadline))) {
            child.Kill();
            killed = true;
        }
        int wait = 100;
        if (!killed && armed) {
            wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            wait = wait < 0 ? 0 : wait;
        }
        KillReport reports[512];
        const int got = child.Read(reports, 512, wait);
        if (got < 0) {
            break;  // the host is gone and every report it made has been read
        }
        for (int i = 0; i < got; ++i) {
            const KillReport& report = reports[i];
            if (report.writer >= 0 && report.writer < Reliability::kKillThreads) {
                outcome.lastReported[static_cast<size_t>(report.writer)] = report.sequence;
            }
            const bool trigger = rotation ? report.writer == strike.trigger : report.writer >= 0;
            outcome.sawMove |= report.writer == Reliability::kAboutToMove;
            if (trigger && !armed) {
                armed = true;
                deadline = std::chrono::steady_clock::now() + strike.delay;
            }
        }
    }
    EXPECT_EQ("", child.Wait());
    return outcome;
}

// The checks of one trial; empty when all hold.
std::string Check(const std::string& bytes, bool rotation, const Outcome& outcome, int64_t* lines) {
    const Reliability::SplitLog log = Reliability::SplitLines(bytes);
    std::vector<int64_t> next(Reliability::kKillThreads, 0);
    for (const std::string& line : log.lines) {
        int writer = -1;
        int64_t sequence = -1;
        if (!Reliability::ParseNumbered(line, &writer, &sequence) || writer < 0 ||
            writer >= Reliability::kKillThreads) {
            return "a line that no writer wrote: " + line.substr(0, 80);
        }
        int64_t& due = next[static_cast<size_t>(writer)];
        if (sequence != due) {
            return "writer " + std::to_string(writer) + ": line " + std::to_string(sequence) +
                   " where " + std::to_string(due) + " was due";
        }
        if (line != KillLine(rotation, writer, sequence)) {
            return "writer " + std::to_string(writer) + " line " + std::to_string(sequence) +
                   " is damaged: " + line.substr(0, 80);
        }
        ++due;
        ++*lines;
    }
    for (int writer = 0; writer < Reliability::kKillThreads; ++writer) {
        const int64_t reported = outcome.lastReported[static_cast<size_t>(writer)];
        const int64_t present = next[static_cast<size_t>(writer)] - 1;
        if (present < reported) {
            return "writer " + std::to_string(writer) + ": line " + std::to_string(present + 1) +
                   " had returned but is not in the file";
        }
        if (present > reported + 1) {
            return "writer " + std::to_string(writer) + " has lines it never started";
        }
    }
    // Only the very end may be cut off, and only from a line that was in flight.
    if (!log.tail.empty()) {
        bool inFlight = false;
        for (int writer = 0; writer < Reliability::kKillThreads; ++writer) {
            const std::string due = KillLine(rotation, writer, next[static_cast<size_t>(writer)]);
            inFlight |= due.compare(0, log.tail.size(), log.tail) == 0;
        }
        if (!inFlight) {
            return "the file ends in bytes of no line in flight: " + log.tail.substr(0, 80);
        }
    }
    return std::string();
}

struct Tally {
    int trials = 0;
    int64_t lines = 0;
    int cutOff = 0;
    int landed[3] = {0, 0, 0};  // rotation trials by the moment the kill landed
};

// One trial; `aim` is kNoMove for a plain trial.
void RunTrial(int trial, Moment aim, Tally* tally) {
    const bool rotation = aim != kNoMove;
    const uint64_t seed = kFirstSeed + static_cast<uint64_t>(trial);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed) +
                 (rotation ? ", rotation, aimed at moment " + std::to_string(aim) : ""));
    Random random(seed);
    PenholdTest::TempFolder folder;
    const std::string path = folder.Path("killed.log");
    // Half the rotation trials find a backup left by an earlier run, which the move replaces.
    const bool oldBackup = rotation && trial % 2 == 1;
    ASSERT_TRUE(!oldBackup || PenholdTest::WriteFile(path + ".logbk", kOldBackup));
    const Outcome outcome = RunHost(path, rotation, StrikeAt(aim, random));
    ++tally->trials;
    if (rotation) {
        ASSERT_TRUE(outcome.sawMove) << "the host never rotated";
    }

    // A backup holding just the old one is the one the move has not replaced yet; no line of
    // this run is in it.
    auto linesOfThisRun = [&](const std::string& file) {
        const std::string bytes = FileExists(file) ? ReadFile(file) : std::string();
        return oldBackup && bytes == kOldBackup ? std::string() : bytes;
    };
    const std::string backupBytes = linesOfThisRun(path + ".logbk");
    const std::string freshBytes = linesOfThisRun(path);
    const bool backup = !backupBytes.empty();
    if (rotation) {
        ++tally->landed[!backup            ? kBeforeMove
                        : FileExists(path) ? kAfterOpen
                                           : kBetweenMoveAndOpen];
    }
    // The line that rotates goes whole into the fresh file: the backup never ends cut off.
    EXPECT_EQ("", Reliability::SplitLines(backupBytes).tail.substr(0, 80))
        << "the backup ends in part of a line";
    const std::string bytes = backupBytes + freshBytes;
    tally->cutOff += bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") != 0 ? 1 : 0;
    int64_t lines = 0;
    EXPECT_EQ("", Check(bytes, rotation, outcome, &lines));
    tally->lines += lines;
}

TEST(KilledMidWrite, EveryReturnedLineSurvivesAKill) {
    Tally tally;
    int trial = 0;
    for (; trial < kPlainTrials; ++trial) {
        RunTrial(trial, kNoMove, &tally);
    }
    for (int aimed = 0; aimed < kRotationTrials; ++aimed, ++trial) {
        RunTrial(trial, static_cast<Moment>(aimed % 3), &tally);
    }
    // A busy machine can make every kill aimed at one moment land at another: aim again there.
    for (int extra = 0; extra < kMaxExtraTrials && !HasFailure(); ++extra, ++trial) {
        const int* missing = std::find(tally.landed, tally.landed + 3, 0);
        if (missing == tally.landed + 3) {
            break;
        }
        RunTrial(trial, static_cast<Moment>(missing - tally.landed), &tally);
    }
    std::printf(
        "[ figures  ] killed: %d trials (%d in a rotation: %d before the move, %d between move "
        "and reopen, %d after), %lld lines checked, %d files ended in a cut line\n",
        tally.trials, tally.trials - kPlainTrials, tally.landed[kBeforeMove],
        tally.landed[kBetweenMoveAndOpen], tally.landed[kAfterOpen],
        static_cast<long long>(tally.lines), tally.cutOff);
    EXPECT_GE(tally.landed[kBeforeMove], 1) << "no kill landed before the move";
    EXPECT_GE(tally.landed[kBetweenMoveAndOpen], 1) << "no kill landed between move and reopen";
    EXPECT_GE(tally.landed[kAfterOpen], 1) << "no kill landed after the reopen";
}

}  // namespace
