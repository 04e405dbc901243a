#pragma once
// The command line of `penhold`: options, levels, usage. Arguments arrive as UTF-8 on every
// platform; the Windows entry point converts its UTF-16 arguments first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PenholdTool {

// One message of the command line, or the lines of standard input in its place ("-").
struct Message {
    bool standardInput = false;
    std::string text;
};

struct Options {
    std::string name = "penhold";
    // Unset: the library's default file.
    std::optional<std::string> file;
    int32_t level = 20000;  // INFO
    // Unset: the logger's threshold is left alone, so every level passes.
    std::optional<int32_t> threshold;
    // Empty: log the lines of standard input instead.
    std::vector<Message> messages;
    // Copy each message to standard output too.
    bool tee = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    Options options;
    // One line naming what is wrong; empty when the command line is good.
    std::string error;
};

// `arguments` excludes the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// TRACE, DEBUG, INFO, WARN, ERROR, FATAL in any letter case, or a decimal 32-bit signed number.
std::optional<int32_t> ParseLevel(const std::string& text);

const char* UsageText();
const char* VersionText();

}  // namespace PenholdTool
