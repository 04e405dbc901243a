#pragma once
// The bytes of a line as the line writer writes it under the fixed test clock, stated without the
// library's help.

#include <string>

namespace PenholdTest {

// The tag of the six named levels ("WARN\t"), "" for any other.
std::string TagOf(int level);

// The whole line: stamp, tag, type text, " - ", message and CR LF; type and message in UTF-8.
std::string ExpectedLine(const std::string& tag, const std::string& type,
                         const std::string& message);

}  // namespace PenholdTest
