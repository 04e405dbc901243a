#include "platform/SystemHooks.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace Quillmark::Platform {

namespace {

void SystemClock(FILETIME* time) { ReadSystemClock(time); }

FILE* OpenWithRuntime(const WCHAR* path, const WCHAR* mode) { return OpenFileStream(path, mode); }

}  // namespace

SystemHooks DefaultSystemHooks() {
    return SystemHooks{&SystemClock, &OpenWithRuntime, &MoveFileReplacing};
}

// Constant-initialised, so it is ready before any other static initialiser could log.
SystemHooks g_systemHooks{&SystemClock, &OpenWithRuntime, &MoveFileReplacing};

}  // namespace Quillmark::Platform
