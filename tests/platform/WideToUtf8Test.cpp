// The log-text encoder: every UTF-16 code unit on its own, surrogates included.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "sink/WideToUtf8.h"
#include "support/TestFiles.h"

namespace {

bool g_failNothrowArrayNew = false;

}  // namespace

// The scratch buffer comes from the non-throwing array form; this lets a test refuse it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNothrowArrayNew) {
        return nullptr;
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

using PenholdTest::Units;
using Quillmark::EncodeUnits;
using Quillmark::EncodeUtf16Units;
using Quillmark::IsAsciiBlock;
using Quillmark::UnitCount;
using Quillmark::WideToUtf8;

// Written from the bit patterns, independently of the library: payload bits are peeled off the
// low end, continuation bytes filled in from the back, then the lead byte gets its marker.
std::string ReferenceEncode(const WideString& text) {
    std::string out;
    for (const WCHAR unit : text) {
        uint32_t value = static_cast<uint16_t>(unit);
        const int length = value <= 0x7F ? 1 : value <= 0x7FF ? 2 : 3;
        char bytes[3];
        for (int i = length - 1; i > 0; --i) {
            bytes[i] = static_cast<char>(0x80 + (value % 64));
            value /= 64;
        }
        static const unsigned kLeadMarker[4] = {0, 0x00, 0xC0, 0xE0};
        bytes[0] = static_cast<char>(kLeadMarker[length] + value);
        out.append(bytes, static_cast<size_t>(length));
    }
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : bytes) {
        const unsigned value = static_cast<unsigned char>(byte);
        if (!out.empty()) {
            out += ' ';
        }
        out += kDigits[value >> 4];
        out += kDigits[value & 0xF];
    }
    return out;
}

TEST(WideToUtf8Test, EncodesEachCodeUnitOnItsOwn) {
    struct {
        WideString units;
        const char* hex;
    } const cases[] = {
        {Units({}), ""},
        {Units({'a', 'b', 'c'}), "61 62 63"},
        {Units({0x0001}), "01"},
        {Units({0x007F}), "7F"},
        {Units({0x0080}), "C2 80"},
        {Units({0x00E9}), "C3 A9"},
        {Units({0x07FF}), "DF BF"},
        {Units({0x0800}), "E0 A0 80"},
        {Units({0x20AC}), "E2 82 AC"},
        {Units({0xD7FF}), "ED 9F BF"},
        {Units({0xE000}), "EE 80 80"},
        {Units({0xFFFF}), "EF BF BF"},
        // U+1F600 as a pair: two three-byte sequences, never one four-byte character.
        {Units({0xD83D, 0xDE00}), "ED A0 BD ED B8 80"},
        {Units({0xDC00}), "ED B0 80"},
        {Units({0xD83D}), "ED A0 BD"},
        {Units({0xDE00, 0xD83D}), "ED B8 80 ED A0 BD"},
        {Units({'x', 0xD83D, 'y'}), "78 ED A0 BD 79"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(WideToUtf8(c.units)), c.hex);
    }
}

TEST(WideToUtf8Test, AsciiKeepsItsLengthAndHighUnitsTakeThreeBytesEach) {
    WideString ascii;
    WideString high;
    for (uint16_t i = 0; i < 500; ++i) {
        ascii.push_back(static_cast<WCHAR>(1 + i % 0x7F));
        high.push_back(static_cast<WCHAR>(0x0800 + i * 131 % 0xF800));
    }
    EXPECT_EQ(WideToUtf8(ascii).size(), ascii.size());
    const std::string encoded = WideToUtf8(high);
    EXPECT_EQ(encoded.size(), 3 * high.size());
    EXPECT_EQ(encoded, ReferenceEncode(high));
}

TEST(WideToUtf8Test, NulUnitEndsTheText) {
    EXPECT_EQ(WideToUtf8(Units({'a', 0x00E9, 0, 'b', 'c'})), "a\xC3\xA9");
    EXPECT_EQ(WideToUtf8(Units({0, 'a'})), "");

    // The encoding loop itself goes on past it; only the conversion stops there.
    char out[16];
    const WideString text = Units({'a', 0, 'b'});
    ASSERT_EQ(EncodeUtf16Units(text.data(), 3, out), 3);
    EXPECT_EQ(std::string(out, 3), std::string("a\0b", 3));
}

TEST(WideToUtf8Test, EncodingNothingWritesNothing) {
    const WideString text = Units({'a', 0x20AC});
    for (const int32_t count : {0, -1, INT32_MIN}) {
        char out[8];
        std::memset(out, '#', sizeof(out));
        EXPECT_EQ(EncodeUtf16Units(text.data(), count, out), 0) << count;
        EXPECT_EQ(std::string(out, sizeof(out)), std::string(8, '#')) << count;
    }
}

TEST(WideToUtf8Test, NoScratchMemoryGivesAnEmptyResult) {
    const WideString text = Units({'a', 0x20AC, 0xD83D, 0xDE00});
    g_failNothrowArrayNew = true;
    const std::string refused = WideToUtf8(text);
    g_failNothrowArrayNew = false;
    EXPECT_EQ(refused, "");
    EXPECT_EQ(Hex(WideToUtf8(text)), "61 E2 82 AC ED A0 BD ED B8 80");
}

// Strings weighted towards the edges of the ranges and surrogates, checked against the reference.
TEST(WideToUtf8Test, AgreesWithAnIndependentEncoderOnRandomText) {
    static const uint16_t kEdges[] = {0x0001, 0x007E, 0x007F, 0x0080, 0x0081, 0x07FE, 0x07FF,
                                      0x0800, 0x0801, 0x0FFF, 0x1000, 0xD7FF, 0xD800, 0xDBFF,
                                      0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
    std::mt19937 random(20261213u);
    auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    for (int round = 0; round < 3000; ++round) {
        WideString text;
        const uint32_t length = below(40);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t unit = 0;
            switch (below(6)) {
                case 0:
                    unit = kEdges[below(sizeof(kEdges) / sizeof(kEdges[0]))];
                    break;
                case 1:
                    unit = 0xD800 + below(0x800);  // either half of a pair
                    break;
                case 2:
                    unit = 1 + below(0x7F);
                    break;
                case 3:
                    unit = 0x80 + below(0x780);
                    break;
                default:
                    unit = 1 + below(0xFFFF);
                    break;
            }
            text.push_back(static_cast<WCHAR>(unit));
        }
        // Now and then a NUL unit, which ends the converted text.
        if (length > 0 && below(20) == 0) {
            text[below(length)] = 0;
        }

        const std::string expected = ReferenceEncode(text);
        std::string encoded(3 * text.size() + 1, '\0');
        const int32_t written =
            EncodeUtf16Units(text.data(), static_cast<int32_t>(text.size()), &encoded[0]);
        encoded.resize(static_cast<size_t>(written));
        ASSERT_EQ(Hex(encoded), Hex(expected)) << "round " << round;

        const std::string converted = WideToUtf8(text);
        ASSERT_EQ(Hex(converted), Hex(expected.substr(0, expected.find('\0'))))
            << "round " << round;
    }
}

// The block-wise path the file sink takes must give the per-unit encoder's bytes wherever the
// non-ASCII units fall: at any offset in a vector or word block, and in the tail after the blocks.
TEST(WideToUtf8Test, BlockwiseEncoderAgreesWithThePerUnitOneOnRandomText) {
    static const uint16_t kNonAscii[] = {0x0080, 0x00E9, 0x07FF, 0x0800, 0x20AC,
                                         0xD83D, 0xDE00, 0xFF80, 0xFFFF, 0x0100};
    std::mt19937 random(20261214u);
    auto below = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
    for (int round = 0; round < 4000; ++round) {
        // Mostly ASCII, as log text is, so whole blocks take the fast path and some do not.
        const uint32_t length = below(80);
        const uint32_t rarity = 1 + below(64);
        WideString buffer(length + 3, static_cast<WCHAR>('#'));
        const uint32_t offset = below(4);  // blocks that start at any unit alignment
        for (uint32_t i = 0; i < length; ++i) {
            buffer[offset + i] =
                static_cast<WCHAR>(below(rarity) == 0 ? kNonAscii[below(10)] : below(0x80));
        }
        const WCHAR* const units = buffer.data() + offset;

        std::string expected(3 * length, '\0');
        expected.resize(static_cast<size_t>(
            EncodeUtf16Units(units, static_cast<int32_t>(length), &expected[0])));
        // Guard bytes after the room the caller gives: nothing may be written there.
        std::string encoded(3 * length + 16, '~');
        const size_t written = EncodeUnits(units, length, &encoded[0]);
        ASSERT_EQ(Hex(encoded.substr(0, written)), Hex(expected)) << "round " << round;
        ASSERT_EQ(encoded.substr(3 * length), std::string(16, '~')) << "round " << round;
    }
}

TEST(WideToUtf8Test, UnitCountStopsAtTheFirstNul) {
    for (size_t length = 0; length < 20; ++length) {
        // Non-zero units after the terminator must not be counted.
        WideString text(length, static_cast<WCHAR>(0x20AC));
        text.push_back(0);
        text.append(5, static_cast<WCHAR>('x'));
        EXPECT_EQ(UnitCount(text.c_str()), length);
    }
}

TEST(WideToUtf8Test, AsciiBlockTestLooksAtEveryBitOfEveryUnit) {
    WideString ascii(Quillmark::kAsciiBlock, static_cast<WCHAR>(0x7F));
    EXPECT_TRUE(IsAsciiBlock(ascii.data()));
    for (size_t at = 0; at < Quillmark::kAsciiBlock; ++at) {
        for (int bit = 7; bit < 16; ++bit) {
            WideString block = ascii;
            block[at] = static_cast<WCHAR>(1u << bit);
            EXPECT_FALSE(IsAsciiBlock(block.data())) << "unit " << at << ", bit " << bit;
        }
    }
}

}  // namespace
