/*
 * Writes byte strings to a temporary binary file and checks the lines that ReadLine returns from
 * it. Lines split at line feeds, a carriage return before a feed is dropped, and a final feed adds
 * no empty line. Zero bytes, Ctrl-Z and 100000-byte lines are kept.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

namespace {

std::vector<std::string> LinesOf(const std::string& input) {
    // "w+b" allows reading back after rewind, and binary mode keeps the bytes untranslated.
    FILE* const file = std::fopen("readline-input.bin", "w+b");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot make the input file";
        return {};
    }
    std::fwrite(input.data(), 1, input.size(), file);
    std::rewind(file);
    std::vector<std::string> lines;
    std::string line;
    while (PenholdTool::ReadLine(file, &line)) {
        lines.push_back(line);
    }
    std::fclose(file);
    std::remove("readline-input.bin");
    return lines;
}

TEST(ReadLineTest, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(LinesOf(""), Lines{});
    EXPECT_EQ(LinesOf("one"), Lines{"one"});
    EXPECT_EQ(LinesOf("one\n"), Lines{"one"});
    EXPECT_EQ(LinesOf("one\r\ntwo\nthree"), (Lines{"one", "two", "three"}));
    EXPECT_EQ(LinesOf("\n\n"), (Lines{"", ""}));
    EXPECT_EQ(LinesOf("\r\n"), Lines{""});
    // Only the carriage return right before the line feed is removed; a lone one, and the first of
    // two, stay in the line.
    EXPECT_EQ(LinesOf("a\rb\r\r\n"), Lines{"a\rb\r"});
    EXPECT_EQ(LinesOf(std::string("x\0y\n\x1A"
                                  "z",
                                  6)),
              (Lines{std::string("x\0y", 3), "\x1Az"}));
    const std::string longLine(100000, 'w');
    EXPECT_EQ(LinesOf(longLine + "\n" + longLine), (Lines{longLine, longLine}));
}

}  // namespace
