/*
 * Decodes UTF-8 bytes to UTF-16 and encodes UTF-16 back to UTF-8. DecodeUtf8 asks SequenceShape
 * what each lead byte allows, gathers the continuation bytes, and passes each finished code point
 * or U+FFFD to AppendUtf16. EncodeUtf8 joins surrogate pairs into code points and passes each one
 * to AppendUtf8.
 */
#include "text/Utf8.h"

namespace Quillmark {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Example: U+1F600 less 0x10000 is 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low
// unit is 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(char32_t codePoint, Utf16Text* out) {
    if (codePoint < 0x10000) {
        out->push_back(static_cast<WideChar>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out->push_back(static_cast<WideChar>(0xD800 + (codePoint >> 10)));
    out->push_back(static_cast<WideChar>(0xDC00 + (codePoint & 0x3FF)));
}

// codePoint must not exceed 0x10FFFF. EncodeUtf8 passes only BMP units, joined pairs (at most
// 0x10FFFF) or kReplacement.
void AppendUtf8(char32_t codePoint, std::string* out) {
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// How a sequence that starts with `lead` goes on: the number of continuation bytes and the range
// its first continuation byte must fall in. The ranges rule out overlong forms, surrogates and
// values above U+10FFFF. False for a byte that cannot start a sequence.
bool SequenceShape(unsigned char lead, int* continuations, unsigned char* low,
                   unsigned char* high) {
    *low = 0x80;
    *high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        *continuations = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        *continuations = 2;
        // E0 with A0 at the least rules out overlongs below U+0800. ED with 9F at the most rules
        // out U+D800 to U+DFFF.
        if (lead == 0xE0) {
            *low = 0xA0;
        } else if (lead == 0xED) {
            *high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        *continuations = 3;
        // F0 with 90 at the least rules out overlongs below U+10000. F4 with 8F at the most stops
        // at U+10FFFF.
        if (lead == 0xF0) {
            *low = 0x90;
        } else if (lead == 0xF4) {
            *high = 0x8F;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

Utf16Text DecodeUtf8(const char* bytes, size_t size) {
    Utf16Text out;
    // The output never has more units than there are input bytes: a four-byte sequence gives two
    // units, and every other case gives at most one unit per byte consumed.
    out.reserve(size);
    size_t at = 0;
    while (at < size) {
        const unsigned char lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            out.push_back(static_cast<WideChar>(lead == 0 ? kReplacement : lead));
            ++at;
            continue;
        }
        int continuations = 0;
        unsigned char low = 0;
        unsigned char high = 0;
        if (!SequenceShape(lead, &continuations, &low, &high)) {
            out.push_back(static_cast<WideChar>(kReplacement));
            ++at;
            continue;
        }
        // Lead bits: 5, 4 or 3 of them for sequences of 2, 3 or 4 bytes.
        char32_t codePoint = lead & (0x3F >> continuations);
        size_t next = at + 1;
        bool complete = true;
        for (int i = 0; i < continuations; ++i, ++next) {
            // Past the end the byte reads as 0 and is never used, so nothing beyond size is read.
            const unsigned char byte = next < size ? static_cast<unsigned char>(bytes[next]) : 0;
            if (next >= size || byte < low || byte > high) {
                complete = false;
                break;
            }
            codePoint = (codePoint << 6) | (byte & 0x3F);
            // Only the first continuation byte gets the narrowed range. The later ones take the
            // full 80 to BF.
            low = 0x80;
            high = 0xBF;
        }
        // An incomplete sequence is replaced as a whole; the byte that broke it starts afresh.
        AppendUtf16(complete ? codePoint : kReplacement, &out);
        // On a break, next points at the offending byte, which is not consumed. For C3 followed by
        // a space, one U+FFFD is written and the space is decoded on the next round.
        at = next;
    }
    return out;
}

std::string EncodeUtf8(const WideChar* text) {
    std::string out;
    for (; *text != 0; ++text) {
        // Taken as char16_t so that the value is a plain 16-bit number before the range tests.
        const char32_t unit = static_cast<char16_t>(*text);
        // text[1] is at worst the terminator, because text[0] is not zero, and zero fails the
        // low-surrogate test.
        if (unit >= 0xD800 && unit <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            const char32_t low = static_cast<char16_t>(text[1]);
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &out);
            ++text;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate becomes the bytes EF BF BD.
            AppendUtf8(kReplacement, &out);
        } else {
            AppendUtf8(unit, &out);
        }
    }
    return out;
}

}  // namespace Quillmark
