// Hostile input for the UTF-8 conversion: any sequence of UTF-16 units, lone and reversed
// surrogates and NULs included. The library's bytes must match an encoder written here from the
// bit patterns, and must decode back to the same units.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sink/WideToUtf8.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t at) {
    std::fprintf(stderr, "utf8 fuzzer: %s (at %zu)\n", what, at);
    std::abort();
}

// Each unit on its own: the number of payload bits decides the length, as in the bit patterns
// of UTF-8 (7 bits: one byte, 11: two, 16: three).
std::string Encode(const std::u16string& units) {
    std::string out;
    for (const char16_t unit : units) {
        const unsigned c = unit;
        int bits = 0;
        while ((c >> bits) != 0) {
            ++bits;
        }
        if (bits <= 7) {
            out.push_back(static_cast<char>(c));
        } else if (bits <= 11) {
            out.push_back(static_cast<char>(0xC0 + (c >> 6)));
            out.push_back(static_cast<char>(0x80 + (c % 64)));
        } else {
            out.push_back(static_cast<char>(0xE0 + (c >> 12)));
            out.push_back(static_cast<char>(0x80 + ((c / 64) % 64)));
            out.push_back(static_cast<char>(0x80 + (c % 64)));
        }
    }
    return out;
}

// Strict decoding of one- to three-byte sequences in their shortest form; anything else fails.
std::u16string Decode(const std::string& bytes) {
    std::u16string units;
    for (size_t i = 0; i < bytes.size();) {
        const unsigned lead = static_cast<unsigned char>(bytes[i]);
        size_t extra = 0;
        unsigned c = 0;
        unsigned least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            c = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            c = lead & 0x0F;
            least = 0x800;
        } else {
            Fail("a lead byte no unit encodes to", i);
        }
        if (i + extra >= bytes.size()) {
            Fail("a sequence cut short", i);
        }
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) {
                Fail("a continuation byte missing", i + k);
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < least) {
            Fail("an overlong sequence", i);
        }
        units.push_back(static_cast<char16_t>(c));
        i += extra + 1;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    }

    // The encoding loop: every unit, NULs included, and no more than three bytes each.
    std::vector<char> out(3 * units.size() + 1);
    const int32_t written =
        Quillmark::EncodeUtf16Units(units.data(), static_cast<int32_t>(units.size()), out.data());
    const std::string expected = Encode(units);
    if (written < 0 || static_cast<size_t>(written) != expected.size() ||
        expected.compare(0, expected.size(), out.data(), expected.size()) != 0) {
        Fail("EncodeUtf16Units differs from the bit patterns", 0);
    }
    if (Decode(expected) != units) {
        Fail("the bytes do not decode back to the units", 0);
    }

    // The whole conversion stops at the first NUL unit.
    const std::u16string text = units.substr(0, units.find(u'\0'));
    if (Quillmark::WideToUtf8(units) != Encode(text)) {
        Fail("WideToUtf8 differs from the bit patterns", 0);
    }
    return 0;
}
