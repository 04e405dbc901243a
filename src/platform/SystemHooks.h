#pragma once
// The one seam through which the library reaches the clock and the file calls that tests need to
// control. Production pays one indirect call; tests replace members and restore the defaults.

#include <cstddef>
#include <cstdio>

#include "platform/WinTime.h"
#include "platform/WinTypes.h"

namespace Quillmark::Platform {

struct SystemHooks {
    void (*getSystemTimeAsFileTime)(FILETIME* time);
    FILE* (*openFile)(const WCHAR* path, const WCHAR* mode);
    int (*moveFileReplacing)(const WCHAR* from, const WCHAR* to);
#ifdef _WIN32
    // The loggers' own allocation (the process heap); null when there is no memory.
    void* (*allocateObject)(std::size_t size) noexcept;
#endif
};

SystemHooks DefaultSystemHooks();

extern SystemHooks g_systemHooks;

inline const SystemHooks& Hooks() { return g_systemHooks; }

}  // namespace Quillmark::Platform
