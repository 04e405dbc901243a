// The built command, run as a shell would run it, and the log files it leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ToolFixture.h"
#include "penhold/Version.h"

namespace {

using PenholdTest::IsOneLine;
using PenholdTest::kGrinningInFile;
using PenholdTest::kReplacement;
using PenholdTest::Lines;
using PenholdTest::PenholdToolTest;
using PenholdTest::RunOptions;
namespace fs = std::filesystem;

// About 200 KB, more than a pipe holds: a command that stops reading early leaves the producer
// with a broken pipe.
constexpr int kManyLines = 2000;

TEST_F(PenholdToolTest, EachMessageBecomesOneLine) {
    const auto run = Run({"--file", "out.log", "--name", "Orders", "--level", "warn", "Connected",
                          "100% of 3 filled", ""});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LogLines("out.log"), (Lines{"WARN\tOrders - Connected",
                                          "WARN\tOrders - 100% of 3 filled", "WARN\tOrders - "}));
}

TEST_F(PenholdToolTest, EachLineOfStandardInputBecomesOneLine) {
    const auto run = Run({"--file=in.log"}, "first\r\nsecond\n\n\xF0\x9F\x98\x80 ok\nlast");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LogLines("in.log"),
              (Lines{"INFO\tpenhold - first", "INFO\tpenhold - second", "INFO\tpenhold - ",
                     "INFO\tpenhold - " + kGrinningInFile + " ok", "INFO\tpenhold - last"}));
}

TEST_F(PenholdToolTest, InvalidUtf8BecomesReplacementAndTheRunGoesOn) {
    static const char bytes[] =
        "a\xFF"
        "b\n\xE2\x82\n\xC0\xAF tail\nx\0y\nafter\n";
    const std::string input(bytes, sizeof(bytes) - 1);
    const auto run = Run({"--file", "bad.log", "--name", "\xC3"}, input);
    EXPECT_EQ(run.status, 0);
    const std::string type = kReplacement + " - ";
    EXPECT_EQ(LogLines("bad.log"),
              (Lines{"INFO\t" + type + "a" + kReplacement + "b", "INFO\t" + type + kReplacement,
                     "INFO\t" + type + kReplacement + kReplacement + " tail",
                     "INFO\t" + type + "x" + kReplacement + "y", "INFO\t" + type + "after"}));
}

TEST_F(PenholdToolTest, DefaultsAreTheNamePenholdAndTheLibrarysFile) {
    const auto run = Run({"hello"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(LogLines("Runtime.log"), Lines{"INFO\tpenhold - hello"});
}

// Arguments reach the library as UTF-16 on Windows and as bytes elsewhere: both ways the name,
// the message and the file name arrive whole, pairs included.
TEST_F(PenholdToolTest, NonAsciiArgumentsArriveWhole) {
    const std::string file = "\xC3\xBC-\xF0\x9F\x93\x9C.log";
    const auto run =
        Run({"--file", file, "--name", "Z\xC3\xBCrich", "na\xC3\xAFve \xF0\x9F\x98\x80"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LogLines(file), Lines{"INFO\tZ\xC3\xBCrich - na\xC3\xAFve " + kGrinningInFile});
}

TEST_F(PenholdToolTest, ThresholdAndNumericLevels) {
    EXPECT_EQ(Run({"--file", "a.log", "--threshold", "ERROR", "--level", "warn", "dropped"}).status,
              0);
    EXPECT_EQ(LogLines("a.log"), Lines{});
    EXPECT_TRUE(fs::exists(In("a.log")));

    EXPECT_EQ(Run({"--file", "b.log", "--threshold=error", "--level=45000", "untagged",
                   "--level=40000", "tagged"})
                  .status,
              0);
    // The last --level counts for every message.
    EXPECT_EQ(LogLines("b.log"), (Lines{"ERROR\tpenhold - untagged", "ERROR\tpenhold - tagged"}));

    EXPECT_EQ(Run({"--file", "c.log", "--level", "-2147483648", "lowest"}).status, 0);
    EXPECT_EQ(LogLines("c.log"), Lines{"penhold - lowest"});
}

TEST_F(PenholdToolTest, ManyLinesKeepTheirOrder) {
    std::string input;
    Lines expected;
    for (int i = 0; i < 300; ++i) {
        input += "line " + std::to_string(i) + "\n";
        expected.push_back("DEBUG\tbulk - line " + std::to_string(i));
    }
    EXPECT_EQ(Run({"--file", "bulk.log", "--name", "bulk", "--level", "debug"}, input).status, 0);
    EXPECT_EQ(LogLines("bulk.log"), expected);
}

TEST_F(PenholdToolTest, BadCommandLineExitsWithTwoAndWritesNothing) {
    const struct {
        Lines arguments;
        const char* named;
    } cases[] = {
        {{"--bogus", "x"}, "--bogus"},
        {{"--level", "LOUD", "x"}, "LOUD"},
        {{"--threshold=2147483648", "x"}, "2147483648"},
        {{"x", "--name"}, "--name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const auto run = Run(c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        // One line (a Windows console stream ends it with CR LF).
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_FALSE(fs::exists(In("Runtime.log")));
    }
}

TEST_F(PenholdToolTest, HelpPrintsUsage) {
    for (const Lines& arguments : {Lines{"--help", "--bogus"}, Lines{"-h"}}) {
        SCOPED_TRACE(arguments.front());
        const auto run = Run(arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("Usage: penhold [--name NAME]", 0), 0u) << run.out;
        for (const char* documented : {"-h, --help", "--tee", "--version", "\n  -  "}) {
            EXPECT_NE(run.out.find(documented), std::string::npos) << documented;
        }
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(fs::exists(In("Runtime.log")));
    }
}

TEST_F(PenholdToolTest, VersionPrintsTheVersionAndLogsNothing) {
    const auto run = Run({"--version", "message"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "penhold " PENHOLD_VERSION_STRING "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(In("Runtime.log")));
}

// "-" stands for the lines of standard input, in its place among the messages; after "--" it is a
// message like any other.
TEST_F(PenholdToolTest, DashIsStandardInputAmongTheMessages) {
    const auto run = Run({"--file", "d.log", "before", "-", "after", "--", "-"}, "a\r\nb\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LogLines("d.log"),
              (Lines{"INFO\tpenhold - before", "INFO\tpenhold - a", "INFO\tpenhold - b",
                     "INFO\tpenhold - after", "INFO\tpenhold - -"}));
}

// The copy is the input as it came, line ends and stray bytes included, so a build's output looks
// the same on the terminal; a line without an end (the last of the input, or a message from the
// command line) is copied with a line feed.
TEST_F(PenholdToolTest, TeeCopiesEveryLineToStandardOutput) {
    const std::string input = "one\r\ntwo \xFF\n\nlast without end";
    auto run = Run({"--tee", "--file", "t.log", "--name", "T"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, input + "\n");
    EXPECT_EQ(LogLines("t.log"), (Lines{"INFO\tT - one", "INFO\tT - two " + kReplacement,
                                        "INFO\tT - ", "INFO\tT - last without end"}));

    run = Run({"--tee", "--file", "m.log", "first", "-", "third"}, "second");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "first\nsecond\nthird\n");
    EXPECT_EQ(LogLines("m.log").size(), 3u);
}

// `penhold --tee | head -1`: the copy stops when its reader goes, the log goes on to the end.
TEST_F(PenholdToolTest, TeeIntoAClosedPipeKeepsLogging) {
    Lines logged;
    const std::string input =
        PenholdToolTest::NumberedInput(kManyLines, &logged, "INFO\tpenhold - ");
    RunOptions options;
    options.closedOutput = true;
    const auto run = Run({"--tee", "--file", "all.log"}, input, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(LogLines("all.log"), logged);
}

// A log that cannot be written: said once, status 1, and the input still read to its end, so that
// the program writing into the pipe (`make | penhold`) is not killed; the copy goes on meanwhile.
TEST_F(PenholdToolTest, LogThatCannotBeWrittenIsReportedOnceAndTheInputReadToTheEnd) {
    const struct {
        const char* what;
        Lines arguments;
        bool tee;
        const char* named;
    } cases[] = {
        {"a folder named Runtime.log", {}, false, "Runtime.log"},
        {"a folder named Runtime.log, with a copy", {"--tee"}, true, "Runtime.log"},
        {"a missing folder", {"--file", "no-such-folder/x.log"}, false, "no-such-folder/x.log"},
    };
    fs::create_directory(In("Runtime.log"));
    Lines logged;
    const std::string input = PenholdToolTest::NumberedInput(kManyLines, &logged, "");
    RunOptions options;
    options.pipeInput = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = Run(c.arguments, input, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.inputTaken);
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, c.tee ? input : "");
    }
    EXPECT_FALSE(fs::exists(In("no-such-folder")));
}

// A line that rotates the file reaches a fresh file under the same name: no loss to report.
TEST_F(PenholdToolTest, RotationIsNoLoss) {
    const std::string line(64 * 1024, 'r');
    std::string input;
    for (int i = 0; i < 170; ++i) {
        input += line + "\n";
    }
    const auto run = Run({"--file", "big.log"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(In("big.log.logbk")));
    EXPECT_GT(fs::file_size(In("big.log")), 0u);
}

TEST_F(PenholdToolTest, UnwritableFileIsReportedWithStatusOne) {
    const auto run = Run({"--file", "no-such-folder/x.log", "lost"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no-such-folder/x.log"), std::string::npos) << run.err;
}

}  // namespace
