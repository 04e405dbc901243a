/*
 * Checks ParseCommandLine and ParseLevel against argument lists. The cases cover defaults when
 * nothing is given, and values after an option or after '='. They cover messages mixed with
 * options, where the last value wins, '-' as standard input and '--' ending option parsing. They
 * also cover help and version found anywhere before '--', one-line errors that name the offending
 * argument, level names, signed 32-bit numbers and the head of the usage text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using PenholdTool::ParseCommandLine;
using PenholdTool::ParseLevel;
using Arguments = std::vector<std::string>;

// The messages as text, standard input shown as "<stdin>".
Arguments Shown(const std::vector<PenholdTool::Message>& messages) {
    Arguments shown;
    for (const auto& message : messages) {
        shown.push_back(message.standardInput ? "<stdin>" : message.text);
    }
    return shown;
}

TEST(CommandLineTest, NothingGivenMeansDefaultsAndStandardInput) {
    const auto parsed = ParseCommandLine({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.name, "penhold");
    EXPECT_FALSE(parsed.options.file);
    // With no --level the default is 20000, the same value the Info name maps to below.
    EXPECT_EQ(parsed.options.level, 20000);
    EXPECT_FALSE(parsed.options.threshold);
    EXPECT_TRUE(parsed.options.messages.empty());
    EXPECT_FALSE(parsed.options.help);
    EXPECT_FALSE(parsed.options.version);
    EXPECT_FALSE(parsed.options.tee);
}

TEST(CommandLineTest, OptionsTakeTheirValueAfterThemOrAfterEquals) {
    const auto parsed = ParseCommandLine({"--name", "Orders", "--file=a b.log", "--level", "warn",
                                          "--threshold=-5", "one", "two words"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.name, "Orders");
    EXPECT_EQ(parsed.options.file.value_or("<unset>"), "a b.log");
    EXPECT_EQ(parsed.options.level, 30000);
    // "--threshold=-5" is one argument, so the negative number is read as the value and not as an
    // option.
    EXPECT_EQ(parsed.options.threshold.value_or(0), -5);
    EXPECT_EQ(Shown(parsed.options.messages), (Arguments{"one", "two words"}));
}

TEST(CommandLineTest, MessagesMayStandBetweenOptionsAndLaterOptionsWin) {
    const auto parsed = ParseCommandLine(
        {"first", "--name", "A", "second", "--tee", "--name=B", "--level", "1", "-"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.name, "B");
    EXPECT_EQ(parsed.options.level, 1);
    EXPECT_TRUE(parsed.options.tee);
    // A lone "-" is no option: it stands for standard input.
    EXPECT_EQ(Shown(parsed.options.messages), (Arguments{"first", "second", "<stdin>"}));
}

TEST(CommandLineTest, EmptyValuesAreValues) {
    // An empty argument after --name is its value, "--name=" sets it empty again, and the final
    // empty argument is a message.
    const auto parsed = ParseCommandLine({"--name", "", "--name=", ""});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.name, "");
    EXPECT_EQ(Shown(parsed.options.messages), (Arguments{""}));
}

TEST(CommandLineTest, DoubleDashMakesTheRestMessages) {
    const auto parsed =
        ParseCommandLine({"--level", "error", "-", "--", "--name", "-x", "--", "-", "--tee"});
    ASSERT_EQ(parsed.error, "");
    // After '--', even '--name', '--tee' and another '--' are messages, so name and tee keep their
    // defaults; the '-' before '--' still means standard input.
    EXPECT_EQ(parsed.options.name, "penhold");
    EXPECT_FALSE(parsed.options.tee);
    EXPECT_EQ(Shown(parsed.options.messages),
              (Arguments{"<stdin>", "--name", "-x", "--", "-", "--tee"}));
}

TEST(CommandLineTest, HelpWinsWhereverItStands) {
    for (const Arguments& arguments :
         {Arguments{"--help"}, Arguments{"-h"}, Arguments{"message", "--name", "x", "--help"}}) {
        const auto parsed = ParseCommandLine(arguments);
        EXPECT_EQ(parsed.error, "");
        EXPECT_TRUE(parsed.options.help) << arguments.back();
    }
    // Past '--', '--help' is only a message, so help stays false.
    EXPECT_FALSE(ParseCommandLine({"--", "--help"}).options.help);
    EXPECT_TRUE(ParseCommandLine({"x", "--version"}).options.version);
    EXPECT_FALSE(ParseCommandLine({"--", "--version"}).options.version);
}

TEST(CommandLineTest, BadCommandLineGivesOneLineNamingTheCulprit) {
    const struct {
        Arguments arguments;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "'--bogus'"},
        {{"-x", "message"}, "'-x'"},
        {{"--bogus=1"}, "'--bogus'"},
        {{"--names", "x"}, "'--names'"},
        {{"--name"}, "'--name'"},
        {{"--level", "x", "--file"}, "'x'"},
        {{"message", "--threshold"}, "'--threshold'"},
        {{"--level", "LOUD", "message"}, "'LOUD'"},
        {{"--level="}, "''"},
        {{"--threshold=2147483648"}, "'2147483648'"},
        {{"--threshold", "1e3"}, "'1e3'"},
    };
    // In the case "--level x --file", the error must name 'x', the bad level, and not the --file
    // that lacks a value. "--level=" must name an empty quoted value, and 2147483648 is one past
    // INT32_MAX.
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.arguments);
        SCOPED_TRACE(c.named);
        // rfind at position 0 matches only at the start, so this checks the prefix.
        EXPECT_EQ(parsed.error.rfind("penhold: ", 0), 0u) << parsed.error;
        EXPECT_NE(parsed.error.find(c.named), std::string::npos) << parsed.error;
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << parsed.error;
    }
}

TEST(CommandLineTest, LevelNamesInAnyCaseAndSigned32BitNumbers) {
    // Names match in any case and map to multiples of 5000 from trace to fatal; numbers may carry
    // one sign and leading zeros.
    const struct {
        const char* text;
        int32_t level;
    } good[] = {
        {"TRACE", 5000},
        {"debug", 10000},
        {"Info", 20000},
        {"wArN", 30000},
        {"ERROR", 40000},
        {"fatal", 50000},
        {"0", 0},
        {"-1", -1},
        {"+7", 7},
        {"0030000", 30000},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
    };
    for (const auto& c : good) {
        EXPECT_EQ(ParseLevel(c.text).value_or(-42), c.level) << c.text;
    }
    // Rejected are empty or sign-only text, a longer or a shortened level name, inner or
    // surrounding spaces, trailing letters, hex, values just outside the int32 range, and a
    // doubled sign.
    const char* const bad[] = {"",
                               "-",
                               "+",
                               "WARNING",
                               "INF",
                               "E RROR",
                               " 5",
                               "5 ",
                               "12a",
                               "0x10",
                               "2147483648",
                               "-2147483649",
                               "99999999999999999999",
                               "--5"};
    for (const char* text : bad) {
        EXPECT_FALSE(ParseLevel(text)) << "'" << text << "'";
    }
}

TEST(CommandLineTest, UsageShowsTheSynopsis) {
    // Only the first line of the usage text is compared.
    EXPECT_EQ(std::string(PenholdTool::UsageText())
                  .rfind("Usage: penhold [--name NAME] [--file PATH] [--level LEVEL] "
                         "[--threshold LEVEL] [--tee] [MESSAGE...]\n",
                         0),
              0u);
}

}  // namespace
