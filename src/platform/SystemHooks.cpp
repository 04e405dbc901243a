#include "platform/SystemHooks.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#ifdef _WIN32
#include "platform/ProcessHeap.h"
#endif

namespace Quillmark::Platform {

namespace {

void SystemClock(FILETIME* time) { ReadSystemClock(time); }

FILE* OpenWithRuntime(const WCHAR* path, const WCHAR* mode) { return OpenFileStream(path, mode); }

constexpr SystemHooks kDefaultHooks{&SystemClock, &OpenWithRuntime, &MoveFileReplacing,
#ifdef _WIN32
                                    &AllocateOnProcessHeap
#endif
};

}  // namespace

SystemHooks DefaultSystemHooks() { return kDefaultHooks; }

// Constant-initialised, so it is ready before any other static initialiser could log or allocate
// a logger.
SystemHooks g_systemHooks = kDefaultHooks;

}  // namespace Quillmark::Platform
