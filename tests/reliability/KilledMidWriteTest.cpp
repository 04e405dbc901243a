// A host logging from several threads is killed with SIGKILL at a random moment, again and again.
// Every line whose call had returned must be in the file, byte for byte; at most the lines in
// flight at the kill are missing; only the last line may be cut off. Some trials kill inside a
// rotation: then every returned line is in the backup or the fresh file, none in neither.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KillPlan.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using Reliability::KillLine;
using Reliability::KillReport;
using Reliability::Random;

constexpr uint64_t kFirstSeed = 20260303;
constexpr int kPlainTrials = 40;
constexpr int kRotationTrials = 20;
const char kOldBackup[] = "a line of an earlier run\r\n";

struct Outcome {
    std::vector<int64_t> lastReported = std::vector<int64_t>(Reliability::kKillThreads, -1);
    bool sawMove = false;
    bool exitedBeforeKill = false;
};

// Starts the host, kills it as the trial says, and collects every report it made.
Outcome RunHost(const std::string& logPath, bool rotation, Random& random) {
    Outcome outcome;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return outcome;
    }
    const std::string reportFd = std::to_string(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        // Only the report pipe's writing end crosses the exec.
        fcntl(fds[1], F_SETFD, 0);
        execl(PENHOLD_KILL_HOST, PENHOLD_KILL_HOST, logPath.c_str(), reportFd.c_str(),
              rotation ? "rotation" : "plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        ADD_FAILURE() << "fork failed";
        return outcome;
    }

    // Plain trials: kill 0 to 30 ms after the first line returned. Rotation trials: 0 to 9 ms
    // after the move was announced; the host sleeps 2 ms on each side of the move, so the kill
    // lands before, during or after it.
    const auto delay =
        std::chrono::microseconds(rotation ? random.Between(0, 9000) : random.Between(0, 30000));
    bool armed = false;
    bool killed = false;
    std::chrono::steady_clock::time_point deadline;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!killed && (now > giveUp || (armed && now >= deadline))) {
            kill(child, SIGKILL);
            killed = true;
        }
        int wait = 100;
        if (!killed && armed) {
            wait = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
            wait = wait < 0 ? 0 : wait;
        }
        pollfd readable{fds[0], POLLIN, 0};
        if (poll(&readable, 1, wait) == 0) {
            continue;
        }
        KillReport reports[512];
        const ssize_t got = read(fds[0], reports, sizeof(reports));
        if (got <= 0) {
            break;  // the host is gone and every report it made has been read
        }
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(KillReport); ++i) {
            const KillReport& report = reports[i];
            if (report.writer >= 0 && report.writer < Reliability::kKillThreads) {
                outcome.lastReported[static_cast<size_t>(report.writer)] = report.sequence;
            }
            const bool trigger =
                rotation ? report.writer == Reliability::kAboutToMove : report.writer >= 0;
            outcome.sawMove |= report.writer == Reliability::kAboutToMove;
            if (trigger && !armed) {
                armed = true;
                deadline = std::chrono::steady_clock::now() + delay;
            }
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exitedBeforeKill = !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(outcome.exitedBeforeKill) << "the host ended by itself, status " << status;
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

TEST(KilledMidWrite, EveryReturnedLineSurvivesSigkill) {
    int64_t totalLines = 0;
    int cutOff = 0;
    int beforeMove = 0;
    int betweenMoveAndOpen = 0;
    int afterOpen = 0;
    for (int trial = 0; trial < kPlainTrials + kRotationTrials; ++trial) {
        const bool rotation = trial >= kPlainTrials;
        const uint64_t seed = kFirstSeed + static_cast<uint64_t>(trial);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", seed " + std::to_string(seed) +
                     (rotation ? ", rotation" : ""));
        Random random(seed);
        PenholdTest::TempFolder folder;
        const std::string path = folder.Path("killed.log");
        // Half the rotation trials find a backup left by an earlier run, which the move replaces.
        const bool oldBackup = rotation && trial % 2 == 1;
        ASSERT_TRUE(!oldBackup || PenholdTest::WriteFile(path + ".logbk", kOldBackup));
        const Outcome outcome = RunHost(path, rotation, random);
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
        const bool fresh = FileExists(path) && ReadFile(path) != kOldBackup;
        beforeMove += rotation && !backup ? 1 : 0;
        betweenMoveAndOpen += rotation && backup && !fresh ? 1 : 0;
        afterOpen += rotation && backup && fresh ? 1 : 0;
        const std::string bytes = backupBytes + freshBytes;
        cutOff += bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") != 0 ? 1 : 0;
        int64_t lines = 0;
        EXPECT_EQ("", Check(bytes, rotation, outcome, &lines));
        totalLines += lines;
    }
    std::printf(
        "[ figures  ] killed: %d trials (%d in a rotation: %d before the move, %d between move "
        "and reopen, %d after), %lld lines checked, %d files ended in a cut line\n",
        kPlainTrials + kRotationTrials, kRotationTrials, beforeMove, betweenMoveAndOpen, afterOpen,
        static_cast<long long>(totalLines), cutOff);
}

}  // namespace
