// Threads writing through two loggers that share one file while other threads direct them,
// copy them and change their levels: every line whole, none lost, none twice. A logger assigned
// back and forth between two files while threads write through it: no line pairs one file with
// the other's type text. Run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "penhold/Penhold.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FixedClock;
using PenholdTest::kStamp;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

constexpr int kWriters = 3;
constexpr int kLinesPerWriter = 200;
constexpr int kCopies = 60;

// Splits a file into its lines and records each message with the type text it came with; any
// byte that is not part of a whole line is a failure.
void CollectLines(const std::string& bytes, std::map<std::string, std::vector<std::string>>* seen) {
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        ASSERT_NE(std::string::npos, end) << "unfinished line at byte " << start;
        const std::string line = bytes.substr(start, end - start);
        start = end + 2;
        const std::string head = kStamp + "WARN\t";
        ASSERT_EQ(0u, line.compare(0, head.size(), head)) << line;
        const size_t separator = line.find(" - ", head.size());
        ASSERT_NE(std::string::npos, separator) << line;
        const std::string type = line.substr(head.size(), separator - head.size());
        (*seen)[line.substr(separator + 3)].push_back(type);
    }
}

TEST(LoggerThreads, SharedLoggersKeepEveryLineWhole) {
    TempFolder folder;
    FixedClock clock;
    const WideString one = folder.WidePath("one.log");
    const WideString oneAgain = folder.WidePath("./one.log");
    const WideString two = folder.WidePath("two.log");

    CLogger a;
    CLogger b;
    ASSERT_EQ(1, CLoggerInspector::SetType(a, PENHOLD_TEXT("A")));
    ASSERT_EQ(1, CLoggerInspector::SetType(b, PENHOLD_TEXT("B")));
    ASSERT_EQ(1, a.DirectToFile(one.c_str()));
    ASSERT_EQ(1, b.DirectToFile(oneAgain.c_str()));

    std::vector<std::thread> threads;
    for (int k = 0; k < kWriters; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                CLogger& logger = i % 2 == 0 ? a : b;
                const WideString text = Widen("w" + std::to_string(k) + "-" + std::to_string(i));
                logger.WriteLogLine(text.c_str(), Level::Warn);
            }
        });
    }
    // Moves a back and forth between the two files and re-directs b to the name it has.
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            a.DirectToFile(two.c_str());
            std::this_thread::yield();
            a.DirectToFile(one.c_str());
            b.DirectToFile(oneAgain.c_str());
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < kCopies; ++i) {
            CLogger copy(a);
            copy.WriteLogLine(Widen("c-" + std::to_string(i)).c_str(), Level::Warn);
            CLogger assigned;
            assigned = b;
            assigned.WriteLogLine(Widen("d-" + std::to_string(i)).c_str(), Level::Warn);
        }
    });
    // Every threshold it sets lets WARN through, so the count of lines stays exact.
    threads.emplace_back([&] {
        for (int i = 0; i < 400; ++i) {
            a.SetLogLevel(i % 2 == 0 ? static_cast<unsigned long>(Level::Info) : 0x80000000ul);
            b.SetLogLevel(i % 3 == 0 ? static_cast<unsigned long>(Level::Warn) : 0ul);
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::map<std::string, std::vector<std::string>> seen;
    CollectLines(ReadFile(folder.Path("one.log")), &seen);
    CollectLines(ReadFile(folder.Path("two.log")), &seen);

    std::map<std::string, std::string> expected;
    for (int k = 0; k < kWriters; ++k) {
        for (int i = 0; i < kLinesPerWriter; ++i) {
            expected["w" + std::to_string(k) + "-" + std::to_string(i)] = i % 2 == 0 ? "A" : "B";
        }
    }
    for (int i = 0; i < kCopies; ++i) {
        expected["c-" + std::to_string(i)] = "A";
        expected["d-" + std::to_string(i)] = "B";
    }
    EXPECT_EQ(expected.size(), seen.size());
    for (const auto& line : expected) {
        const auto found = seen.find(line.first);
        if (found == seen.end()) {
            ADD_FAILURE() << "missing line " << line.first;
            continue;
        }
        EXPECT_EQ(std::vector<std::string>{line.second}, found->second) << line.first;
    }
}

// A line holds only its sink's lock, so the logger it writes through may be assigned another
// file and type text by another thread at any moment; the line takes both from one side of the
// assignment. Registry work (new names, a fresh logger opening a third file) runs alongside.
TEST(LoggerThreads, AssignedLoggerPairsEachFileWithItsOwnTypeText) {
    TempFolder folder;
    FixedClock clock;
    CLogger a;
    CLogger b;
    ASSERT_EQ(1, CLoggerInspector::SetType(a, PENHOLD_TEXT("A")));
    ASSERT_EQ(1, CLoggerInspector::SetType(b, PENHOLD_TEXT("B")));
    ASSERT_EQ(1, a.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, b.DirectToFile(folder.WidePath("b.log").c_str()));
    CLogger moving(a);

    std::vector<std::thread> threads;
    for (int k = 0; k < kWriters; ++k) {
        threads.emplace_back([&, k] {
            for (int i = 0; i < kLinesPerWriter; ++i) {
                const WideString text = Widen("m" + std::to_string(k) + "-" + std::to_string(i));
                moving.WriteLogLine(text.c_str(), Level::Warn);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            moving = i % 2 == 0 ? b : a;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            CComPtr<CLogger> named =
                CLogger::GetLogger(Widen("Threads " + std::to_string(i % 7)).c_str());
            CLogger fresh;
            fresh.DirectToFile(folder.WidePath("c.log").c_str());
            if (!named) {
                ADD_FAILURE() << "no logger for a name";
            }
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::map<std::string, std::vector<std::string>> inA;
    std::map<std::string, std::vector<std::string>> inB;
    CollectLines(ReadFile(folder.Path("a.log")), &inA);
    CollectLines(ReadFile(folder.Path("b.log")), &inB);
    size_t lines = 0;
    for (const auto& file : {std::make_pair(&inA, "A"), std::make_pair(&inB, "B")}) {
        for (const auto& line : *file.first) {
            lines += line.second.size();
            for (const std::string& type : line.second) {
                EXPECT_EQ(file.second, type) << line.first;
            }
        }
    }
    EXPECT_EQ(static_cast<size_t>(kWriters * kLinesPerWriter), lines);
}

}  // namespace
