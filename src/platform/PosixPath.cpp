/*
 * Converts a null-terminated UTF-16 path to UTF-8 once, in the constructor. A 512-byte inline
 * buffer holds paths of up to 170 units, and longer ones get a heap block that the destructor
 * frees. c_str stays null when the path is null or that block could not be allocated.
 */
#include "platform/PosixPath.h"

#include <cstdlib>

namespace Quillmark::Platform {

namespace {

size_t Length(const WCHAR* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes c in the fewest UTF-8 bytes and returns the next free byte; for example, U+20AC takes the
// three-byte branch and gives E2 82 AC.
char* Encode(uint32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

Utf8Path::Utf8Path(const WCHAR* path) {
    if (path == nullptr) {
        return;
    }
    const size_t length = Length(path);
    // Three bytes per unit covers every case: a pair of units makes four bytes.
    const size_t needed = 3 * length + 1;
    char* out = m_inline;
    if (needed > sizeof(m_inline)) {
        m_heap = static_cast<char*>(std::malloc(needed));
        if (m_heap == nullptr) {
            return;
        }
        out = m_heap;
    }
    m_bytes = out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint16_t>(path[i]);
        if (IsHighSurrogate(c) && i + 1 < length &&
            IsLowSurrogate(static_cast<uint16_t>(path[i + 1]))) {
            // Only a high unit followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600, and i skips past the low unit.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(path[i + 1]) - 0xDC00u);
            ++i;
        }
        out = Encode(c, out);
    }
    *out = '\0';
}

Utf8Path::~Utf8Path() { std::free(m_heap); }

}  // namespace Quillmark::Platform
