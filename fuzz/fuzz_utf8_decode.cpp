// Hostile bytes for the UTF-8 decoder that the C interface and the `penhold` command share. Its
// units must match a strict decoder written here from the definition of well-formed UTF-8: every
// well-formed sequence kept (beyond the BMP as a surrogate pair), each maximal subpart of an
// ill-formed one (the longest start of it that some well-formed sequence begins with, or else one
// byte) one U+FFFD, a NUL byte U+FFFD too. The decoder reads libFuzzer's own buffer, which is
// exactly the input's size, so a read past its end is AddressSanitizer's to report.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/Utf8.h"

namespace {

[[noreturn]] void Fail(const char* what, size_t at) {
    std::fprintf(stderr, "utf8 decode fuzzer: %s (at %zu)\n", what, at);
    std::abort();
}

constexpr char32_t kReplacement = 0xFFFD;

// The sequence length a lead byte announces by its high bits; 0 for a continuation byte or a
// byte no sequence starts with.
size_t AnnouncedLength(uint8_t lead) {
    if ((lead & 0x80) == 0x00) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// The scalar values a sequence of this length may encode: the shortest form only, no surrogate,
// nothing beyond U+10FFFF.
bool Encodable(char32_t value, size_t length) {
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    static const char32_t kMost[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    return value >= kLeast[length] && value <= kMost[length] &&
           !(value >= 0xD800 && value <= 0xDFFF);
}

// Whether the `count` bytes at `bytes` start some well-formed sequence: the lead announces a
// length, the others are continuation bytes, and the values their completions span meet a value
// the length may encode.
bool StartsWellFormed(const uint8_t* bytes, size_t count) {
    const size_t length = AnnouncedLength(bytes[0]);
    if (length == 0 || count > length) {
        return false;
    }
    char32_t low = bytes[0] & (0xFF >> (length + 1));
    if (length == 1) {
        low = bytes[0];
    }
    for (size_t k = 1; k < count; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) {
            return false;
        }
        low = (low << 6) | (bytes[k] & 0x3F);
    }
    char32_t high = low;
    for (size_t k = count; k < length; ++k) {
        low <<= 6;
        high = (high << 6) | 0x3F;
    }
    // Does [low, high] meet the values `length` bytes may encode? Those are one range, less the
    // surrogates for three bytes, so the meeting holds one of these if any.
    static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    static const char32_t kMost[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    const char32_t from = low > kLeast[length] ? low : kLeast[length];
    const char32_t to = high < kMost[length] ? high : kMost[length];
    for (const char32_t candidate : {from, to, char32_t(0xD7FF), char32_t(0xE000)}) {
        if (candidate >= low && candidate <= high && Encodable(candidate, length)) {
            return true;
        }
    }
    return false;
}

void AppendUnits(char32_t value, std::u16string* out) {
    if (value >= 0x10000) {
        out->push_back(static_cast<char16_t>(0xD800 | ((value - 0x10000) >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 | ((value - 0x10000) & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(value));
    }
}

std::u16string Reference(const uint8_t* data, size_t size) {
    std::u16string out;
    size_t at = 0;
    while (at < size) {
        // The longest start of a well-formed sequence here; whole, it is a character.
        size_t count = 0;
        while (at + count < size && StartsWellFormed(data + at, count + 1)) {
            ++count;
        }
        const size_t length = AnnouncedLength(data[at]);
        if (count != 0 && count == length) {
            char32_t value = length == 1 ? data[at] : data[at] & (0xFF >> (length + 1));
            for (size_t k = 1; k < length; ++k) {
                value = (value << 6) | (data[at + k] & 0x3F);
            }
            AppendUnits(value == 0 ? kReplacement : value, &out);
            at += length;
        } else {
            out.push_back(static_cast<char16_t>(kReplacement));
            at += count == 0 ? 1 : count;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Quillmark::Utf16Text units =
        Quillmark::DecodeUtf8(reinterpret_cast<const char*>(data), size);
    const std::u16string expected = Reference(data, size);
    if (units.size() != expected.size()) {
        Fail("a different number of units than the strict decoder", 0);
    }
    for (size_t i = 0; i < units.size(); ++i) {
        if (static_cast<char16_t>(units[i]) != expected[i]) {
            Fail("a unit differs from the strict decoder's", i);
        }
    }

    // Text without a replacement came in well-formed (NUL-free): encoding gives the same bytes.
    if (expected.find(static_cast<char16_t>(kReplacement)) == std::u16string::npos &&
        Quillmark::EncodeUtf8(units.c_str()) !=
            std::string(reinterpret_cast<const char*>(data), size)) {
        Fail("well-formed text does not encode back to its bytes", 0);
    }
    return 0;
}
