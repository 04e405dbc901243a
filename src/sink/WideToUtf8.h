#pragma once
// Wide text to the bytes of a log file. Each UTF-16 code unit is encoded on its own, surrogates
// included, so a character beyond the BMP becomes two three-byte sequences: log files rely on it.

#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

namespace Quillmark {

// The most bytes one code unit can take.
constexpr size_t kMaxUtf8BytesPerUnit = 3;

// Writes the bytes of count units to out (no terminator) and returns how many it wrote; a count of
// zero or less writes nothing. out must have room for kMaxUtf8BytesPerUnit bytes per unit.
int32_t EncodeUtf16Units(const WCHAR* units, int32_t count, char* out);

// Stops at the first NUL unit. Empty when no scratch memory can be had; never throws.
std::string WideToUtf8(WideString text);

}  // namespace Quillmark
