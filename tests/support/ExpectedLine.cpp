/*
 * Spells out, without the library's help, the bytes the line writer should produce: TagOf turns a
 * level value into its tab-ended tag, and ExpectedLine wraps it with the fixed stamp.
 */
#include "support/ExpectedLine.h"

#include "support/FixedClock.h"

namespace PenholdTest {

std::string TagOf(int level) {
    switch (level) {
        case 5000:
            return "TRACE\t";
        case 10000:
            return "DEBUG\t";
        case 20000:
            return "INFO\t";
        case 30000:
            return "WARN\t";
        case 40000:
            return "ERROR\t";
        case 50000:
            return "FATAL\t";
        default:
            // Only the six exact values have a tag, so 20001 gives "" and its line starts with
            // stamp then type.
            return "";
    }
}

std::string ExpectedLine(const std::string& tag, const std::string& type,
                         const std::string& message) {
    return kStamp + tag + type + " - " + message + "\r\n";
}

}  // namespace PenholdTest
