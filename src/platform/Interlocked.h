#pragma once
// Atomic reference-count arithmetic; inline because hosts instantiate the counting base.

#include "platform/WinTypes.h"

#ifndef _WIN32

inline LONG InterlockedIncrement(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

inline LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

#endif
