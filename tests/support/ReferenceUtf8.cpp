/*
 * Encodes wide text to UTF-8 one 16-bit unit at a time and stops at the first zero unit, so
 * anything after an embedded zero is dropped.
 */
#include "support/ReferenceUtf8.h"

#include <cstdint>

namespace PenholdTest {

std::string ReferenceUtf8(const WideString& text) {
    std::string out;
    out.reserve(text.size());
    for (const WCHAR unit : text) {
        // The cast to uint16_t keeps a signed WCHAR from sign-extending.
        const uint32_t c = static_cast<uint16_t>(unit);
        if (c == 0) {
            break;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace PenholdTest
