// The built command, run as a shell would run it, and the log files it leaves.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using PenholdTest::RunTool;

const std::string kReplacement = "\xEF\xBF\xBD";
// The library writes each UTF-16 unit on its own: U+1F600, the pair D83D DE00, becomes two
// three-byte sequences in the file. Seeing them proves the command made the pair.
const std::string kGrinningInFile = "\xED\xA0\xBD\xED\xB8\x80";

// The length of the "Y-M-D hh:mm:ss.mmm " head that starts a log line, 0 when there is none.
size_t TimestampLength(const std::string& line) {
    // Each field: its digit counts, then the character after it.
    const struct {
        size_t fewest;
        size_t most;
        char after;
    } fields[] = {{4, 4, '-'}, {1, 2, '-'}, {1, 2, ' '}, {2, 2, ':'},
                  {2, 2, ':'}, {2, 2, '.'}, {3, 3, ' '}};
    size_t at = 0;
    for (const auto& field : fields) {
        size_t digits = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            ++digits;
            ++at;
        }
        if (digits < field.fewest || digits > field.most || at == line.size() ||
            line[at] != field.after) {
            return 0;
        }
        ++at;
    }
    return at;
}

class PenholdToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> count{0};
        m_folder = fs::absolute("run-" + std::to_string(count++));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    PenholdTest::ToolRun Run(const Lines& arguments, const std::string& input = std::string()) {
        return RunTool(arguments, input, m_folder.string());
    }

    fs::path In(const std::string& utf8Name) const { return m_folder / fs::u8path(utf8Name); }

    // The lines of a log file with their timestamps checked and taken off; "<...>" for a line
    // that is not a well-formed log line.
    Lines LogLines(const std::string& utf8Name) const {
        std::ifstream in(In(utf8Name), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        Lines lines;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            const std::string line = text.substr(start, end - start);
            const size_t head = TimestampLength(line);
            lines.push_back(head > 0 ? line.substr(head) : "<" + line + ">");
        }
        if (start != text.size()) {
            lines.push_back("<unterminated: " + text.substr(start) + ">");
        }
        return lines;
    }

    fs::path m_folder;
};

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
    const auto run = Run({"--help", "--bogus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: penhold [--name NAME]", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(In("Runtime.log")));
}

TEST_F(PenholdToolTest, UnwritableFileIsReportedWithStatusOne) {
    const auto run = Run({"--file", "no-such-folder/x.log", "lost"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no-such-folder/x.log"), std::string::npos) << run.err;
}

}  // namespace
