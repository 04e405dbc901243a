#pragma once
// The built command run in a folder of its own, and the log lines it leaves there.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ToolRunner.h"

namespace PenholdTest {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

inline const std::string kReplacement = "\xEF\xBF\xBD";
// The library writes each UTF-16 unit on its own: U+1F600, the pair D83D DE00, becomes two
// three-byte sequences in the file. Seeing them proves the command made the pair.
inline const std::string kGrinningInFile = "\xED\xA0\xBD\xED\xB8\x80";

// Exactly one line, as a message on standard error should be.
inline bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// The length of the "Y-M-D hh:mm:ss.mmm " head that starts a log line, 0 when there is none.
inline size_t TimestampLength(const std::string& line) {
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

    ToolRun Run(const Lines& arguments, const std::string& input = std::string(),
                const RunOptions& options = RunOptions()) {
        return RunTool(arguments, input, m_folder.string(), options);
    }

    fs::path In(const std::string& utf8Name) const { return m_folder / fs::u8path(utf8Name); }

    // Numbered lines of about 100 bytes; `logged` gets each as LogLines reads it back, after
    // `prefix`.
    static std::string NumberedInput(int count, Lines* logged, const std::string& prefix) {
        const std::string filler(90, '.');
        std::string input;
        for (int i = 0; i < count; ++i) {
            const std::string line = "line " + std::to_string(i) + " " + filler;
            input += line + "\n";
            logged->push_back(prefix + line);
        }
        return input;
    }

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

}  // namespace PenholdTest
