/*
 * Turns the argument list into Options for the penhold command. ParseCommandLine walks the
 * arguments once: plain words and a lone "-" become messages in order, flags set booleans, and the
 * four value options take their value after "=" or from the next argument, the two level options
 * through ParseLevel. The first bad argument stops the walk and leaves one message in
 * ParsedCommandLine::error.
 */
#include "CommandLine.h"

#include <cctype>
#include <limits>

#include "penhold/Version.h"

namespace PenholdTool {

namespace {

struct NamedLevel {
    const char* name;
    int32_t code;
};

// Compared in this order; a name matches only whole, in any case.
constexpr NamedLevel kNamedLevels[] = {
    {"TRACE", 5000}, {"DEBUG", 10000}, {"INFO", 20000},
    {"WARN", 30000}, {"ERROR", 40000}, {"FATAL", 50000},
};

// upper must be upper case already. "warn" matches WARN; "WAR" and "WARNING" do not, since both
// strings must end together.
bool EqualsIgnoringCase(const std::string& text, const char* upper) {
    size_t i = 0;
    for (; i < text.size() && upper[i] != '\0'; ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) {
            return false;
        }
    }
    return i == text.size() && upper[i] == '\0';
}

// Decimal only, with an optional sign; empty text or a bare sign gives nullopt.
std::optional<int32_t> ParseNumber(const std::string& text) {
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        at = 1;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a magnitude, so the most negative value parses too.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    // With the limit at 2^31 for a negative sign and 2^31 - 1 otherwise, "-2147483648" parses and
    // "2147483648" fails.
    uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const char digit = text[at];
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(digit - '0');
        // Checked after every digit, so magnitude stays far below the range of uint64_t.
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    const int64_t value =
        negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int32_t>(value);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

// Names are tried first, so "info" gives 20000; anything else must be a number.
std::optional<int32_t> ParseLevel(const std::string& text) {
    for (const NamedLevel& level : kNamedLevels) {
        if (EqualsIgnoringCase(text, level.name)) {
            return level.code;
        }
    }
    return ParseNumber(text);
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    // Returns a copy of parsed with error set, so each caller can return fail(...) at once.
    auto fail = [&parsed](const std::string& message) {
        parsed.error = "penhold: " + message + " (see penhold --help)";
        return parsed;
    };

    bool onlyMessages = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything shorter than two bytes or not starting with '-' is a message, so "-" and an
        // empty argument are messages; after "--" every argument is one.
        if (onlyMessages || argument.size() < 2 || argument[0] != '-') {
            // A "-" reads standard input only before "--"; after it, "-" is the text "-".
            options.messages.push_back({argument == "-" && !onlyMessages, argument});
            continue;
        }
        if (argument == "--") {
            onlyMessages = true;
            continue;
        }
        // Help returns at once, ignoring later arguments; an earlier bad argument has already
        // failed.
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            return parsed;
        }
        // Version keeps parsing, so a later bad argument still gives an error.
        if (argument == "--version") {
            options.version = true;
            continue;
        }
        if (argument == "--tee") {
            options.tee = true;
            continue;
        }

        // --option VALUE or --option=VALUE
        std::string option = argument;
        std::optional<std::string> value;
        const size_t equals = argument.find('=');
        // Only long options split at '='; "--tee=1" becomes option "--tee", which is not among the
        // four and so is unknown, and "--name=" gives an empty name.
        if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            option = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (option != "--name" && option != "--file" && option != "--level" &&
            option != "--threshold") {
            return fail("unknown option " + Quoted(option));
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                return fail("option " + Quoted(option) + " needs a value");
            }
            // The next argument is taken whatever it is, so "--name --tee" names the logger
            // "--tee".
            value = arguments[++i];
        }

        // A repeated option overrides the earlier value.
        if (option == "--name") {
            options.name = *value;
        } else if (option == "--file") {
            options.file = *value;
        } else {
            const std::optional<int32_t> level = ParseLevel(*value);
            if (!level) {
                return fail("bad level " + Quoted(*value) + " for " + option +
                            ": use TRACE, DEBUG, INFO, WARN, ERROR, FATAL or a 32-bit number");
            }
            if (option == "--level") {
                options.level = *level;
            } else {
                options.threshold = *level;
            }
        }
    }
    return parsed;
}

const char* UsageText() {
    return "Usage: penhold [--name NAME] [--file PATH] [--level LEVEL] [--threshold LEVEL] [--tee] "
           "[MESSAGE...]\n"
           "\n"
           "Writes each MESSAGE as one log line through the Penhold library. Without a MESSAGE,\n"
           "writes each line of standard input as one log line, as it arrives.\n"
           "\n"
           "  --name NAME        the logger's name, shown in every line (default: penhold)\n"
           "  --file PATH        the log file (default: Runtime.log in the current folder);\n"
           "                     opening it empties it\n"
           "  --level LEVEL      the level of the lines written (default: INFO)\n"
           "  --threshold LEVEL  drop lines below this level (default: keep every line)\n"
           "  --tee              copy each line to standard output as well\n"
           "  -h, --help         show this help\n"
           "  --version          show the version\n"
           "  --                 every argument after it is a message\n"
           "  -                  (as a MESSAGE) the lines of standard input, in that place\n"
           "\n"
           "LEVEL is TRACE, DEBUG, INFO, WARN, ERROR or FATAL in any case, or a number from\n"
           "-2147483648 to 2147483647 (a number without a name gets no tag in the line).\n"
           "Text is UTF-8; a byte that is not valid UTF-8 becomes U+FFFD.\n"
           "\n"
           "Exit status: 0 when every line was handed to the log file; 1 when a line was not\n"
           "(said once on standard error; the input is still read to its end and later lines\n"
           "are still tried), or standard input or output failed; 2 for a bad command line.\n";
}

// PENHOLD_VERSION_STRING must be a string literal for this concatenation.
const char* VersionText() { return "penhold " PENHOLD_VERSION_STRING "\n"; }

}  // namespace PenholdTool
