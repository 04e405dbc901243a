#pragma once
// UTF-8 bytes to the library's UTF-16 text and back, never failing: what cannot be decoded or
// encoded becomes U+FFFD and the rest of the text goes on.

#include <cstddef>
#include <string>

#include "penhold/PlatformBase.h"

namespace PenholdTool {

// The library's UTF-16 code unit, and text of it.
typedef Quillmark::WideChar WCHAR;
typedef std::basic_string<WCHAR> WideString;

// Characters beyond the BMP become surrogate pairs. Each maximal ill-formed subsequence (a stray
// continuation byte, a truncated sequence, an overlong form, an encoded surrogate, anything above
// U+10FFFF) becomes one U+FFFD. U+0000 becomes U+FFFD as well: the library's text ends at the
// first zero unit, and the rest of the line must not be lost with it.
WideString DecodeUtf8(const std::string& bytes);

// A surrogate without its partner becomes U+FFFD.
std::string EncodeUtf8(const WCHAR* text);

}  // namespace PenholdTool
