// A host of X11, whose <X11/Xmd.h> defines BOOL and BYTE, with the logger's header before or
// after it.

#if PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include <X11/Xmd.h>

#if !PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include "HostUse.h"

int main() {
    const BOOL ready = 1;
    const BYTE unit = 0;
    const CARD32 count = 1;
    return ready && unit == 0 && count == 1 ? LogFromHost() : 1;
}
