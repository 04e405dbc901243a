#include "sink/WideToUtf8.h"

#include <new>

namespace Quillmark {

int32_t EncodeUtf16Units(const WCHAR* units, int32_t count, char* out) {
    char* const start = out;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = static_cast<uint16_t>(units[i]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return static_cast<int32_t>(out - start);
}

std::string WideToUtf8(WideString text) {
    const size_t length = text.size();
    // Room for the worst case plus a NUL, so the loop never checks for space.
    char* scratch = new (std::nothrow) char[4 * length + 1];
    if (scratch == nullptr) {
        return std::string();
    }
    const int32_t written = EncodeUtf16Units(text.data(), static_cast<int32_t>(length), scratch);
    scratch[written] = '\0';
    std::string result;
    try {
        // Up to the first NUL byte: only a NUL unit encodes to one.
        result.assign(scratch);
    } catch (...) {
        result.clear();
    }
    delete[] scratch;
    return result;
}

}  // namespace Quillmark
