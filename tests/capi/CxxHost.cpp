// The C interface's header compiled as C++.

#include <penhold/penhold_c.h>

int LogThroughTheCInterface() {
    static const penhold_char16 kName[] = {'C', 'x', 'x', 'H', 'o', 's', 't', 0};
    penhold_logger* log = penhold_get_logger(kName);
    const int written = penhold_write_line_utf8(log, "from C++", PENHOLD_LEVEL_INFO);
    penhold_release(log);
    return written;
}
