#pragma once
// An encoder written apart from the library's, to check it: each UTF-16 unit on its own,
// surrogates included, up to the first NUL unit. This is what log files hold.

#include <string>

#include "platform/WinTypes.h"

namespace PenholdTest {

std::string ReferenceUtf8(const WideString& text);

}  // namespace PenholdTest
