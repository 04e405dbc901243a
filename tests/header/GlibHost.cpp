// A host of glib, whose TRUE and FALSE are macros, with the logger's header before or after it.

#if PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include <glib.h>

#if !PENHOLD_INCLUDED_FIRST
#include <penhold/Penhold.h>
#endif

#include "HostUse.h"

int main() {
    const gboolean ready = TRUE;
    return ready != FALSE && g_strcmp0("a", "a") == 0 ? LogFromHost() : 1;
}
