// Keeps the exit host alive after the library's teardown until every thread has had a call
// refused, so the threads are sure to call into the library while and after it is torn down. Its
// exit handler is registered before any library is initialised and belongs to no module (as one
// registered by an early-loaded library of the C runtime would), so it runs after every module's
// teardown.

#include <thread>

#include "ExitHost.h"

namespace {

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* module);

void LingerUntilEveryThreadWasRefused(void*) {
    while (ExitHost::g_refusedThreads.load() < ExitHost::kThreads) {
        std::this_thread::yield();
    }
}

void RegisterLinger() { __cxa_atexit(&LingerUntilEveryThreadWasRefused, nullptr, nullptr); }

__attribute__((section(".preinit_array"), used)) void (*const g_registerLinger)() = &RegisterLinger;

}  // namespace
