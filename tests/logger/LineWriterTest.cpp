// The log line writer: golden lines byte for byte, the timestamp, the level filter, a folder
// that appears late, rotation through whole lines, and the caller's errno.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/SameBytes.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FileExists;
using PenholdTest::FixedClock;
using PenholdTest::HookRestorer;
using PenholdTest::kStamp;
using PenholdTest::MakeFolder;
using PenholdTest::ReadFile;
using PenholdTest::RemoveTree;
using PenholdTest::SameBytes;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using PenholdTest::WriteFile;
using Quillmark::CLogger;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

class LineWriterTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("a.log").c_str()));
        ASSERT_EQ(1, CLoggerInspector::SetType(logger, PENHOLD_TEXT("Orders")));
    }

    std::string Contents() const { return ReadFile(folder.Path("a.log")); }

    // The bytes that one call adds to the file.
    std::string Written(const WCHAR* text, int level) {
        const size_t before = Contents().size();
        EXPECT_EQ(1, logger.WriteLogLine(text, level));
        return Contents().substr(before);
    }

    TempFolder folder;
    FixedClock clock;
    CLogger logger;
};

TEST_F(LineWriterTest, GoldenLines) {
    struct Case {
        int level;
        std::string type;  // UTF-8, widened for the logger
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {Level::Trace, "Orders", "Connected", ExpectedLine("TRACE\t", "Orders", "Connected")},
        {Level::Debug, "Orders", "Connected", ExpectedLine("DEBUG\t", "Orders", "Connected")},
        {Level::Info, "Orders", "Connected", ExpectedLine("INFO\t", "Orders", "Connected")},
        {Level::Warn, "Orders", "Connected", ExpectedLine("WARN\t", "Orders", "Connected")},
        {Level::Error, "Orders", "Connected", ExpectedLine("ERROR\t", "Orders", "Connected")},
        {Level::Fatal, "Orders", "Connected", ExpectedLine("FATAL\t", "Orders", "Connected")},
        // Any other code is a level without a tag: the type text follows the stamp's blank.
        {25000, "Orders", "Connected", kStamp + "Orders - Connected\r\n"},
        {-1, "Orders", "x", kStamp + "Orders - x\r\n"},
        {Level::Warn + 1, "Orders", "x", kStamp + "Orders - x\r\n"},
        {Level::Warn, "", "Connected", kStamp + "WARN\t - Connected\r\n"},
        {Level::Warn, "Orders", "", kStamp + "WARN\tOrders - \r\n"},
        {25000, "", "", kStamp + " - \r\n"},
        {Level::Info, "100%", "%s%n%d 100% %%", ExpectedLine("INFO\t", "100%", "%s%n%d 100% %%")},
        {Level::Info, "a\tb", "tab\tcr\rlf\ncrlf\r\n.",
         ExpectedLine("INFO\t", "a\tb", "tab\tcr\rlf\ncrlf\r\n.")},
        // Each surrogate of U+1F600 on its own; other text as plain UTF-8.
        {Level::Info, "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC \xF0\x9F\x98\x80",
         ExpectedLine("INFO\t", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC \xED\xA0\xBD\xED\xB8\x80")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.type << " / " << c.message);
        ASSERT_EQ(1, CLoggerInspector::SetType(logger, Widen(c.type).c_str()));
        EXPECT_EQ(c.expected, Written(Widen(c.message).c_str(), c.level));
    }
}

// A half line would merge with the next one.
TEST_F(LineWriterTest, NullMessageEndsTheLine) {
    EXPECT_EQ(ExpectedLine("WARN\t", "Orders", ""), Written(nullptr, Level::Warn));
    EXPECT_EQ(ExpectedLine("INFO\t", "Orders", "next"), Written(PENHOLD_TEXT("next"), Level::Info));
}

TEST_F(LineWriterTest, TimestampIsUtcPlusEightHoursWithTheDateCarried) {
    struct Case {
        int year, month, day, hour, minute, second, millisecond;
        std::string stamp;
    };
    // In this order the stamp's cached part up to the second must be renewed at each step.
    const std::vector<Case> cases = {
        {2026, 6, 5, 1, 2, 3, 4, "2026-6-5 09:02:03.004 "},
        {2026, 6, 5, 1, 2, 3, 567, "2026-6-5 09:02:03.567 "},
        {2026, 6, 5, 1, 2, 4, 567, "2026-6-5 09:02:04.567 "},
        {2026, 12, 31, 15, 59, 59, 999, "2026-12-31 23:59:59.999 "},
        {2026, 12, 31, 16, 0, 0, 0, "2027-1-1 00:00:00.000 "},
        {2024, 2, 28, 16, 30, 0, 10, "2024-2-29 00:30:00.010 "},
        {2023, 2, 28, 16, 30, 0, 10, "2023-3-1 00:30:00.010 "},
        {2026, 1, 1, 0, 0, 0, 0, "2026-1-1 08:00:00.000 "},
        {2026, 6, 5, 1, 2, 3, 4, "2026-6-5 09:02:03.004 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        clock.Set(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond);
        EXPECT_EQ(c.stamp + "INFO\tOrders - m\r\n", Written(PENHOLD_TEXT("m"), Level::Info));
    }
}

// A line is written when the threshold is at most its level, compared as signed values; a
// dropped line still returns 1.
TEST_F(LineWriterTest, FilterWritesAtTheThresholdAndDropsBelowIt) {
    struct Case {
        unsigned long threshold;
        int written;
        int dropped;
        std::string tag;  // of the written level
    };
    const std::vector<Case> cases = {
        {20000, Level::Info, Level::Info - 1, "INFO\t"},
        {0, 0, -1, ""},
        {0xFFFFFFFFul, -1, -2, ""},  // the low 32 bits read as signed: -1
        {0x7FFFFFFFul, INT_MAX, INT_MAX - 1, ""},
        {0x80000001ul, INT_MIN + 1, INT_MIN, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        ASSERT_EQ(1, logger.SetLogLevel(c.threshold));
        EXPECT_EQ(kStamp + c.tag + "Orders - at\r\n", Written(PENHOLD_TEXT("at"), c.written));
        EXPECT_EQ("", Written(PENHOLD_TEXT("below"), c.dropped));
    }
}

TEST_F(LineWriterTest, DefaultThresholdPassesEveryLevel) {
    for (const int level : {INT_MIN, -50000, -1, 0, 1, 25000, INT_MAX}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(kStamp + "Orders - m\r\n", Written(PENHOLD_TEXT("m"), level));
    }
}

TEST_F(LineWriterTest, InfoThresholdDropsTraceAndDebug) {
    ASSERT_EQ(1, logger.SetLogLevel(Level::Info));
    for (const int level : {Level::Trace, Level::Debug}) {
        EXPECT_EQ("", Written(PENHOLD_TEXT("m"), level));
    }
    EXPECT_EQ(ExpectedLine("INFO\t", "Orders", "m"), Written(PENHOLD_TEXT("m"), Level::Info));
    EXPECT_EQ(ExpectedLine("WARN\t", "Orders", "m"), Written(PENHOLD_TEXT("m"), Level::Warn));
    EXPECT_EQ(ExpectedLine("ERROR\t", "Orders", "m"), Written(PENHOLD_TEXT("m"), Level::Error));
    EXPECT_EQ(ExpectedLine("FATAL\t", "Orders", "m"), Written(PENHOLD_TEXT("m"), Level::Fatal));
}

TEST(LineWriter, MissingFolderWritesNothingUntilItExists) {
    TempFolder folder;
    FixedClock clock;
    const std::string path = folder.Path("late/a.log");
    CLogger logger;
    ASSERT_EQ(1, logger.DirectToFile(Widen(path).c_str()));
    ASSERT_NE(nullptr, CLoggerInspector::Sink(logger));
    EXPECT_FALSE(CLoggerInspector::Sink(logger)->IsOpen());

    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("lost"), Level::Warn));
    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("lost too"), Level::Warn));
    EXPECT_FALSE(FileExists(folder.Path("late")));

    // The first open that succeeds empties what it finds.
    ASSERT_TRUE(MakeFolder(folder.Path("late")));
    ASSERT_TRUE(WriteFile(path, "stale"));
    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("back"), Level::Warn));
    EXPECT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("again"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "back") + ExpectedLine("WARN\t", "", "again"),
              ReadFile(path));
}

// Rotation through whole lines. Every line here has the head kStamp + "WARN\t" and the type
// text "T"; a filler line of n message bytes adds n + 33 bytes to the file.
class LineRotationTest : public testing::Test {
protected:
    static constexpr size_t kHead = 27;
    static constexpr size_t kFillerOverhead = 33;

    void SetUp() override {
        ASSERT_EQ(kHead, (kStamp + "WARN\t").size());
        ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("a.log").c_str()));
        ASSERT_EQ(1, CLoggerInspector::SetType(logger, PENHOLD_TEXT("T")));
    }

    // Writes one line of lineSize bytes and returns them.
    std::string Fill(size_t lineSize, char letter) {
        const size_t length = lineSize - kFillerOverhead;
        EXPECT_EQ(1, logger.WriteLogLine(WideString(length, static_cast<WCHAR>(letter)).c_str(),
                                         Level::Warn));
        return ExpectedLine("WARN\t", "T", std::string(length, letter));
    }

    std::string Log() const { return ReadFile(folder.Path("a.log")); }
    std::string Backup() const { return ReadFile(folder.Path("a.log.logbk")); }

    TempFolder folder;
    FixedClock clock;
    CLogger logger;
};

TEST_F(LineRotationTest, CheckAtExactlyTheLimitDoesNotRotate) {
    const std::string filler = Fill(Quillmark::kLogFileSizeLimit - kHead, 'x');
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("at the limit"), Level::Warn));
    EXPECT_FALSE(FileExists(folder.Path("a.log.logbk")));
    EXPECT_TRUE(SameBytes(filler + ExpectedLine("WARN\t", "T", "at the limit"), Log()));
}

// The line whose head would take the file past the limit starts the fresh file, whole.
TEST_F(LineRotationTest, CheckOneByteOverMovesTheWholeLineToTheFreshFile) {
    const std::string filler = Fill(Quillmark::kLogFileSizeLimit - kHead + 1, 'x');
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("whole"), Level::Warn));
    EXPECT_TRUE(SameBytes(filler, Backup()));
    EXPECT_EQ(ExpectedLine("WARN\t", "T", "whole"), Log());

    // The second rotation replaces the first backup; there is never more than one.
    const std::string second = Fill(Quillmark::kLogFileSizeLimit, 'y');
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("third"), Level::Warn));
    EXPECT_TRUE(SameBytes(ExpectedLine("WARN\t", "T", "whole") + second, Backup()));
    EXPECT_EQ(ExpectedLine("WARN\t", "T", "third"), Log());
    EXPECT_FALSE(FileExists(folder.Path("a.log.logbk.logbk")));
}

// The backup name is a folder with a file in it, so the replacing move fails: every line stays
// whole in the growing file, the move is tried again only a second after it failed, and rotation
// happens at the first try once the way is clear.
TEST_F(LineRotationTest, FailedMoveKeepsEveryLine) {
    ASSERT_TRUE(MakeFolder(folder.Path("a.log.logbk")));
    ASSERT_TRUE(WriteFile(folder.Path("a.log.logbk/keep"), "k"));
    std::string expected = Fill(Quillmark::kLogFileSizeLimit + 1, 'x');

    for (const char* message : {"one", "two", "three"}) {
        ASSERT_EQ(1, logger.WriteLogLine(Widen(message).c_str(), Level::Warn));
        expected += ExpectedLine("WARN\t", "T", message);
        ASSERT_TRUE(SameBytes(expected, Log())) << "after " << message;
    }
    EXPECT_EQ("k", ReadFile(folder.Path("a.log.logbk/keep")));

    ASSERT_TRUE(RemoveTree(folder.Path("a.log.logbk")));
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("not yet"), Level::Warn));
    expected += ExpectedLine("WARN\t", "T", "not yet");
    ASSERT_TRUE(SameBytes(expected, Log()));
    EXPECT_FALSE(FileExists(folder.Path("a.log.logbk")));

    clock.Set(2026, 3, 3, 1, 5, 3, 45);
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("rotated"), Level::Warn));
    EXPECT_TRUE(SameBytes(expected, Backup()));
    EXPECT_EQ("2026-3-3 09:05:03.045 WARN\tT - rotated\r\n", Log());
}

// Logging must not disturb the code that calls it, not even when an open fails beneath it.
TEST(LineWriter, CallerErrnoIsKept) {
    TempFolder folder;
    FixedClock clock;
    CLogger missing;
    CLogger present;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"direct to a missing folder",
         [&] { missing.DirectToFile(folder.WidePath("none/a.log").c_str()); }},
        {"line that retries the failing open",
         [&] { missing.WriteLogLine(PENHOLD_TEXT("m"), Level::Warn); }},
        {"direct to a new file", [&] { present.DirectToFile(folder.WidePath("a.log").c_str()); }},
        {"written line", [&] { present.WriteLogLine(PENHOLD_TEXT("m"), Level::Warn); }},
        {"dropped line",
         [&] {
             present.SetLogLevel(Level::Fatal);
             present.WriteLogLine(PENHOLD_TEXT("m"), Level::Warn);
         }},
        {"direct to a null path", [&] { present.DirectToFile(nullptr); }},
    };
    for (const auto& call : calls) {
        for (const int value : {0, EDOM, 12345}) {
            SCOPED_TRACE(testing::Message() << call.first << ", errno " << value);
            errno = value;
            call.second();
            EXPECT_EQ(value, errno);
        }
    }
    const std::string line = ExpectedLine("WARN\t", "", "m");
    EXPECT_EQ(line + line + line, ReadFile(folder.Path("a.log")));
}

}  // namespace
