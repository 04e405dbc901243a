// Preloaded into a writer (LD_PRELOAD) so that removing a file takes 20 ms, as it can on a busy
// disk: whatever the names show just before a removal stays there long enough for a reader
// looping on open-and-read to see it every time, not by chance.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {

void Pause() {
    const timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int unlink(const char* path) noexcept {
    static const auto next = Next<int (*)(const char*)>("unlink");
    Pause();
    return next(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    Pause();
    return next(folder, path, flags);
}

int remove(const char* path) noexcept {
    static const auto next = Next<int (*)(const char*)>("remove");
    Pause();
    return next(path);
}

}  // extern "C"
