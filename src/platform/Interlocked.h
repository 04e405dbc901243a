#pragma once
// Atomic reference-count arithmetic under its Windows names, for the library's own sources.

#include "platform/WinTypes.h"

#ifndef _WIN32

inline LONG InterlockedIncrement(LONG volatile* addend) {
    return Quillmark::Com::Increment(addend);
}

inline LONG InterlockedDecrement(LONG volatile* addend) {
    return Quillmark::Com::Decrement(addend);
}

#endif
