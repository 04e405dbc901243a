/*
 * Checks the UTF-8 conversions both ways: fixed cases cover each sequence length, ill-formed and
 * zero bytes decoding to U+FFFD, and lone surrogates encoding to U+FFFD; a seeded random run
 * checks that decoding always yields well-formed, zero-free UTF-16 that survives a round trip.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/Utf8.h"

namespace {

using Quillmark::DecodeUtf8;
using Quillmark::EncodeUtf8;
typedef Quillmark::WideChar WCHAR;
typedef Quillmark::Utf16Text WideString;

constexpr WCHAR kFFFD = 0xFFFD;

WideString Units(std::initializer_list<unsigned> units) {
    WideString text;
    for (unsigned unit : units) {
        text.push_back(static_cast<WCHAR>(unit));
    }
    return text;
}

TEST(Utf8Test, DecodesEveryLengthAndPairsBeyondTheBmp) {
    EXPECT_EQ(DecodeUtf8("plain ASCII ~"), PENHOLD_TEXT("plain ASCII ~"));
    // One character of each length; the last, four bytes, is U+10FFFF, the highest pair.
    EXPECT_EQ(DecodeUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"),
              Units({0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDBFF, 0xDFFF}));
    // The smallest and largest two- and three-byte values, and the smallest four-byte one.
    EXPECT_EQ(DecodeUtf8("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80"),
              Units({0x80, 0x7FF, 0x800, 0xFFFF, 0xD800, 0xDC00}));
    EXPECT_EQ(DecodeUtf8(""), WideString());
}

// Each maximal ill-formed subsequence is one U+FFFD, and decoding goes on after it.
TEST(Utf8Test, InvalidBytesBecomeReplacementCharacters) {
    // In "\xC3\xC3\xA9" the first C3 is cut off by the next lead byte, which then starts a good
    // sequence; bytes that can never follow their lead count one each.
    const struct {
        std::string bytes;
        WideString units;
    } cases[] = {
        {"\x80", Units({kFFFD})},
        {"a\xFF"
         "b",
         Units({'a', kFFFD, 'b'})},
        {"\xC3", Units({kFFFD})},
        {"\xE2\x82", Units({kFFFD})},
        {"\xE2\x82x", Units({kFFFD, 'x'})},
        {"\xF0\x9F\x98"
         "A",
         Units({kFFFD, 'A'})},
        {"\xC3\xC3\xA9", Units({kFFFD, 0xE9})},
        {"\xC0\xAF", Units({kFFFD, kFFFD})},                        // overlong '/'
        {"\xE0\x80\xAF", Units({kFFFD, kFFFD, kFFFD})},             // overlong
        {"\xED\xA0\x80", Units({kFFFD, kFFFD, kFFFD})},             // an encoded surrogate
        {"\xF4\x90\x80\x80", Units({kFFFD, kFFFD, kFFFD, kFFFD})},  // above U+10FFFF
        {"\xF5\xF8\xFE", Units({kFFFD, kFFFD, kFFFD})},
        {std::string("a\0b", 3), Units({'a', kFFFD, 'b'})},  // a zero would end the text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeUtf8(c.bytes), c.units) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8Test, EncodesPairsAndReplacesLoneSurrogates) {
    // EncodeUtf8 takes a pointer and stops at the first zero unit, hence c_str.
    EXPECT_EQ(EncodeUtf8(Units({'a', 0xE9, 0x20AC, 0xD83D, 0xDE00}).c_str()),
              "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A high surrogate before 'x', a low one with no high before it and a high one at the end each
    // become EF BF BD.
    EXPECT_EQ(EncodeUtf8(Units({0xD83D, 'x', 0xDE00, 0xD83D}).c_str()),
              "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Whatever the bytes, the result is well-formed UTF-16 without a zero unit; and well-formed text
// survives the way from UTF-16 to UTF-8 and back unchanged.
TEST(Utf8Test, RandomInputNeverBreaksTheText) {
    std::mt19937 random(20240229);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        // Lengths run from 0 to 23 bytes; about one byte in four is below 0x80, zero included.
        for (char& byte : bytes) {
            // Mostly the bytes where UTF-8 is interesting.
            byte = static_cast<char>(random() % 4 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
        }
        const WideString units = DecodeUtf8(bytes);
        for (size_t i = 0; i < units.size(); ++i) {
            const unsigned unit = static_cast<char16_t>(units[i]);
            ASSERT_NE(unit, 0u);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                ASSERT_LT(i + 1, units.size());
                const unsigned low = static_cast<char16_t>(units[++i]);
                ASSERT_TRUE(low >= 0xDC00 && low <= 0xDFFF);
            } else {
                ASSERT_FALSE(unit >= 0xDC00 && unit <= 0xDFFF);
            }
        }
        // A zero unit would cut the round trip short at c_str, which is why the loop above rejects
        // one first.
        EXPECT_EQ(DecodeUtf8(EncodeUtf8(units.c_str())), units);
    }
}

}  // namespace
