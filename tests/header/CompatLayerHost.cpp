// A host of another Windows-compatibility layer, with the logger's header before or after it.

#if PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include "CompatLayer.h"

#if !PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include "HostUse.h"

int main() {
    LONG count = 0;
    const BOOL ready = TRUE;
    const DWORD flags = 0;
    const IUnknown* unknown = nullptr;
    return InterlockedIncrement(&count) == 1 && ready && flags == 0 && unknown == nullptr
               ? LogFromHost()
               : 1;
}
