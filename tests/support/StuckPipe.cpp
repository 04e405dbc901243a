/*
 * Reads a stuck pipe up to a known ending, through the platform's Drain.
 */
#include "support/StuckPipe.h"

namespace PenholdTest {

std::string StuckPipe::DrainThrough(const std::string& ending) {
    std::string bytes;
    while (bytes.size() < ending.size() ||
           bytes.compare(bytes.size() - ending.size(), ending.size(), ending) != 0) {
        // One byte at a time, so nothing after the ending is consumed.
        const std::string more = Drain(1);
        if (more.empty()) {
            break;
        }
        bytes += more;
    }
    return bytes;
}

}  // namespace PenholdTest
