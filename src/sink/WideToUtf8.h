#pragma once
// Wide text to the bytes of a log file. Each UTF-16 code unit is encoded on its own, surrogates
// included, so a character beyond the BMP becomes two three-byte sequences: log files rely on it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/WinTypes.h"

namespace Quillmark {

// The most bytes one code unit can take.
constexpr size_t kMaxUtf8BytesPerUnit = 3;

// Writes the bytes of count units to out (no terminator) and returns how many it wrote; a count of
// zero or less writes nothing. out must have room for kMaxUtf8BytesPerUnit bytes per unit.
int32_t EncodeUtf16Units(const WCHAR* units, int32_t count, char* out);

// Stops at the first NUL unit. Empty when no scratch memory can be had; never throws.
std::string WideToUtf8(WideString text);

// The routines below are inline: the file sink calls them for every line.

// The units before the terminator.
inline size_t UnitCount(const WCHAR* text) {
    // Four units a round: one test and branch per unit, and never a read past the terminator.
    const WCHAR* unit = text;
    for (;; unit += 4) {
        if (unit[0] == 0) {
            return static_cast<size_t>(unit - text);
        }
        if (unit[1] == 0) {
            return static_cast<size_t>(unit - text) + 1;
        }
        if (unit[2] == 0) {
            return static_cast<size_t>(unit - text) + 2;
        }
        if (unit[3] == 0) {
            return static_cast<size_t>(unit - text) + 3;
        }
    }
}

constexpr size_t kAsciiBlock = 8;

// True when all kAsciiBlock units at units are ASCII.
inline bool IsAsciiBlock(const WCHAR* units) {
    static_assert(sizeof(WCHAR) == 2 && kAsciiBlock == 8, "two words of four UTF-16 units");
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, units, sizeof(low));
    std::memcpy(&high, units + 4, sizeof(high));
    return ((low | high) & 0xFF80FF80FF80FF80ull) == 0;
}

// The same bytes as EncodeUtf16Units, and the same room needed in out, with ASCII, the usual text,
// taken sixteen units at a time where the processor has vectors for it (every x86-64), else eight
// at a time.
inline size_t EncodeUnits(const WCHAR* units, size_t count, char* out) {
    char* const start = out;
    const WCHAR* const end = units + count;
#if defined(__SSE2__)
    constexpr ptrdiff_t kVectorBlock = 16;
    const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; end - units >= kVectorBlock; units += kVectorBlock) {
        __m128i low;
        __m128i high;
        std::memcpy(&low, units, sizeof(low));
        std::memcpy(&high, units + 8, sizeof(high));
        const __m128i outside = _mm_and_si128(_mm_or_si128(low, high), nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF) {
            const __m128i bytes = _mm_packus_epi16(low, high);
            std::memcpy(out, &bytes, sizeof(bytes));
            out += kVectorBlock;
        } else {
            out += EncodeUtf16Units(units, static_cast<int32_t>(kVectorBlock), out);
        }
    }
    if (end - units >= static_cast<ptrdiff_t>(kAsciiBlock)) {
        __m128i block;
        std::memcpy(&block, units, sizeof(block));
        const __m128i outside = _mm_and_si128(block, nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) == 0xFFFF) {
            const __m128i bytes = _mm_packus_epi16(block, block);
            std::memcpy(out, &bytes, kAsciiBlock);
            out += kAsciiBlock;
            units += kAsciiBlock;
        }
    }
#endif
    for (; end - units >= static_cast<ptrdiff_t>(kAsciiBlock); units += kAsciiBlock) {
        if (IsAsciiBlock(units)) {
            // Copied out first: stores that cannot alias the units let the compiler narrow the
            // block in registers.
            WCHAR wide[kAsciiBlock];
            std::memcpy(wide, units, sizeof(wide));
            char narrow[kAsciiBlock];
            for (size_t i = 0; i < kAsciiBlock; ++i) {
                narrow[i] = static_cast<char>(wide[i]);
            }
            std::memcpy(out, narrow, kAsciiBlock);
            out += kAsciiBlock;
        } else {
            out += EncodeUtf16Units(units, static_cast<int32_t>(kAsciiBlock), out);
        }
    }
    for (; units != end; ++units) {
        if (static_cast<uint16_t>(*units) < 0x80) {
            *out++ = static_cast<char>(*units);
        } else {
            out += EncodeUtf16Units(units, 1, out);
        }
    }
    return static_cast<size_t>(out - start);
}

}  // namespace Quillmark
