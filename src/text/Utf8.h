#pragma once
// UTF-8 bytes from outside (the C interface's _utf8 calls, the `penhold` command's arguments and
// input) to the library's UTF-16 text, and back; never failing: what cannot be decoded or encoded
// becomes U+FFFD and the rest of the text goes on.

#include <cstddef>
#include <string>

#include "penhold/PlatformBase.h"

namespace Quillmark {

// UTF-16 text as the decoder gives it.
typedef std::basic_string<WideChar> Utf16Text;

// Characters beyond the BMP become surrogate pairs. Each maximal ill-formed subsequence (a stray
// continuation byte, a truncated sequence, an overlong form, an encoded surrogate, anything above
// U+10FFFF) becomes one U+FFFD. U+0000 becomes U+FFFD as well: the library's text ends at the
// first zero unit, and the rest of the line must not be lost with it.
// Reads the `size` bytes at `bytes` and nothing beyond them; a NUL byte among them is no end.
Utf16Text DecodeUtf8(const char* bytes, size_t size);
inline Utf16Text DecodeUtf8(const std::string& bytes) {
    return DecodeUtf8(bytes.data(), bytes.size());
}

// A surrogate without its partner becomes U+FFFD.
std::string EncodeUtf8(const WideChar* text);

}  // namespace Quillmark
