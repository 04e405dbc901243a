// A Windows host with an enum member named ERROR and a call of std::min, with the logger's header
// before or after <windows.h>. It keeps <windows.h> from defining ERROR (NOGDI) and min and max
// (NOMINMAX), as the README tells hosts to.

#define NOGDI
#define NOMINMAX

#if PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include <windows.h>

#if !PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include <algorithm>

#include "HostUse.h"

enum class Outcome { OK, ERROR };

int main() {
    const Outcome outcome = LogFromHost() == 1 ? Outcome::OK : Outcome::ERROR;
    const DWORD shortest = std::min<DWORD>(GetTickCount(), 1);
    return outcome == Outcome::ERROR || shortest > 1 ? 1 : 0;
}
