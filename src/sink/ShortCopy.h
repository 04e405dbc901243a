#pragma once
// Copies of a few bytes whose count is known only at run time. memcpy would be a call into the
// C runtime for each (on Windows, into msvcrt.dll, for every line's head); fixed-size moves that
// overlap do it inline, and read and write nothing outside the count.

#include <cstddef>
#include <cstring>

namespace Quillmark {

constexpr size_t kShortCopyLimit = 64;

// count must not exceed kShortCopyLimit.
inline void CopyShort(char* to, const char* from, size_t count) {
    if (count >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + count - 16, from + count - 16, 16);
        if (count > 32) {
            std::memcpy(to + 16, from + 16, 16);
            std::memcpy(to + count - 32, from + count - 32, 16);
        }
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

}  // namespace Quillmark
