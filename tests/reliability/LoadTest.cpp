// Eight threads on four loggers, three of which share one file through three different path
// strings; enough is written to rotate that file once. Every line must come back whole, in each
// thread's order across the backup and the fresh file, and the count must be exact.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LogLines.h"
#include "penhold/Penhold.h"
#include "sink/LoggerFileIO.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

// The volume may be set by the build.
#ifndef PENHOLD_LOAD_LINES_PER_THREAD
#define PENHOLD_LOAD_LINES_PER_THREAD 2000
#endif
#ifndef PENHOLD_LOAD_MEAN_UNITS
#define PENHOLD_LOAD_MEAN_UNITS 1000
#endif

namespace {

using PenholdTest::FixedClock;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
using Reliability::ExpectedLine;
using Reliability::NumberedMessage;
using Reliability::ParseNumbered;
using Reliability::Random;
using Reliability::ReferenceUtf8;
using Reliability::SplitLines;
using Reliability::TagOf;

constexpr int kThreads = 8;
constexpr int kLoggers = 4;
constexpr int64_t kLinesPerThread = PENHOLD_LOAD_LINES_PER_THREAD;
constexpr size_t kMeanUnits = PENHOLD_LOAD_MEAN_UNITS;
const int kLevels[] = {5000, 10000, 20000, 30000, 40000, 50000, 25000, -7};

// What thread `writer` writes as its line number `sequence`: the same on the writing and the
// checking side.
struct Plan {
    size_t Units(int writer, int64_t sequence) const {
        Random random(static_cast<uint64_t>(writer) << 32 ^ static_cast<uint64_t>(sequence));
        return kMeanUnits / 2 + static_cast<size_t>(random.Next() % kMeanUnits);
    }
    int Level(int writer, int64_t sequence) const {
        return kLevels[static_cast<size_t>(writer + sequence) % (sizeof(kLevels) / sizeof(int))];
    }
    std::string Line(int writer, int64_t sequence, const std::string& type) const {
        return ExpectedLine(
            TagOf(Level(writer, sequence)), type,
            ReferenceUtf8(NumberedMessage(writer, sequence, Units(writer, sequence))));
    }
};

struct Checked {
    int64_t lines = 0;
    std::string problem;
};

// Every line of `bytes` is one that some writer in `writers` was to write, whole and byte for
// byte, and each writer's lines come in order with nothing missing or doubled.
Checked CheckLines(const std::string& bytes, const std::map<int, std::string>& writers,
                   const Plan& plan) {
    Checked result;
    const Reliability::SplitLog log = SplitLines(bytes);
    if (!log.tail.empty()) {
        result.problem = "the file ends inside a line: " + log.tail.substr(0, 80);
        return result;
    }
    std::map<int, int64_t> next;
    for (const auto& writer : writers) {
        next[writer.first] = 0;
    }
    for (const std::string& line : log.lines) {
        int writer = -1;
        int64_t sequence = -1;
        if (!ParseNumbered(line, &writer, &sequence) || writers.count(writer) == 0) {
            result.problem = "line " + std::to_string(result.lines) +
                             " is not one of this file's: " + line.substr(0, 80);
            return result;
        }
        if (sequence != next[writer]) {
            result.problem = "writer " + std::to_string(writer) + ": line " +
                             std::to_string(sequence) + " where " + std::to_string(next[writer]) +
                             " was due";
            return result;
        }
        if (line != plan.Line(writer, sequence, writers.at(writer))) {
            result.problem = "writer " + std::to_string(writer) + " line " +
                             std::to_string(sequence) + " is damaged: " + line.substr(0, 80);
            return result;
        }
        ++next[writer];
        ++result.lines;
    }
    for (const auto& writer : next) {
        if (writer.second != kLinesPerThread) {
            result.problem = "writer " + std::to_string(writer.first) + " has " +
                             std::to_string(writer.second) + " lines, not " +
                             std::to_string(kLinesPerThread);
        }
    }
    return result;
}

TEST(Load, EightThreadsFourLoggersOneSharedFileRotatedOnce) {
    TempFolder folder;
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path("sub")));
    const FixedClock clock;
    const Plan plan;

    // Three spellings of one file, and a file of its own for the fourth logger.
    const std::string shared = folder.Path("shared.log");
    const std::string paths[kLoggers] = {shared, "./" + shared, folder.Path("sub/../shared.log"),
                                         folder.Path("other.log")};
    const char* const names[kLoggers] = {"Load.A", "Load.B", "Load.C", "Load.D"};
    CComPtr<CLogger> loggers[kLoggers];
    for (int i = 0; i < kLoggers; ++i) {
        loggers[i] = CLogger::GetLogger(Widen(names[i]).c_str());
        ASSERT_TRUE(loggers[i]);
        ASSERT_EQ(1, loggers[i]->DirectToFile(Widen(paths[i]).c_str()));
    }
    // The three names of the shared file are one sink, so its writes are serialised and it
    // rotates as one file.
    ASSERT_EQ(CLoggerInspector::Sink(*loggers[0]), CLoggerInspector::Sink(*loggers[1]));
    ASSERT_EQ(CLoggerInspector::Sink(*loggers[0]), CLoggerInspector::Sink(*loggers[2]));
    ASSERT_NE(CLoggerInspector::Sink(*loggers[0]), CLoggerInspector::Sink(*loggers[3]));

    // Threads 2k and 2k+1 write through logger k.
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int writer = 0; writer < kThreads; ++writer) {
        threads.emplace_back([&, writer] {
            CLogger& logger = *loggers[writer / 2];
            for (int64_t sequence = 0; sequence < kLinesPerThread; ++sequence) {
                const WideString message =
                    NumberedMessage(writer, sequence, plan.Units(writer, sequence));
                if (logger.WriteLogLine(message.c_str(), plan.Level(writer, sequence)) != 1) {
                    ++failures[static_cast<size_t>(writer)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int writer = 0; writer < kThreads; ++writer) {
        EXPECT_EQ(0, failures[static_cast<size_t>(writer)]) << "writer " << writer;
    }

    const std::string backup = ReadFile(shared + ".logbk");
    const std::string fresh = ReadFile(shared);
    // Exactly one rotation: the backup and the next line's head (timestamp and a tag of at most
    // six bytes) were past the limit, and the fresh file has not reached it.
    const int64_t longestHead = static_cast<int64_t>(Reliability::kStamp.size() + 6);
    ASSERT_GT(static_cast<int64_t>(backup.size()) + longestHead, Quillmark::kLogFileSizeLimit);
    ASSERT_LE(static_cast<int64_t>(fresh.size()), Quillmark::kLogFileSizeLimit);
    ASSERT_FALSE(fresh.empty());
    // Each file holds whole lines only: the line that found the file full went whole into the
    // fresh one.
    EXPECT_TRUE(SplitLines(backup).tail.empty()) << "the backup ends in part of a line";
    EXPECT_EQ(0u, fresh.find(Reliability::kStamp)) << "the fresh file starts inside a line";

    std::map<int, std::string> sharedWriters;
    for (int writer = 0; writer < 6; ++writer) {
        sharedWriters[writer] = names[writer / 2];
    }
    const Checked sharedFile = CheckLines(backup + fresh, sharedWriters, plan);
    EXPECT_EQ("", sharedFile.problem);
    EXPECT_EQ(6 * kLinesPerThread, sharedFile.lines);

    const Checked otherFile =
        CheckLines(ReadFile(folder.Path("other.log")), {{6, names[3]}, {7, names[3]}}, plan);
    EXPECT_EQ("", otherFile.problem);
    EXPECT_EQ(2 * kLinesPerThread, otherFile.lines);

    std::printf("[ figures  ] load: %d threads, %lld lines, shared file %zu + %zu bytes\n",
                kThreads, static_cast<long long>(sharedFile.lines + otherFile.lines), backup.size(),
                fresh.size());
}

}  // namespace
