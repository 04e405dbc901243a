#include "module/ProcessObjects.h"

#include <atomic>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define PENHOLD_CHECKS_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PENHOLD_CHECKS_LEAKS 1
#endif
#endif
#if defined(PENHOLD_CHECKS_LEAKS)
#include <sanitizer/lsan_interface.h>
#endif

namespace Quillmark {

namespace {

// Never destroyed: a thread that read it before teardown may still be waiting for it, or about to
// take it, when the process ends, and other threads still run while static objects are destroyed.
// The operating system takes it back with the process; an unload leaves it behind (a few dozen
// bytes and one mutex), which the leak checker is told is meant.
CLocker* NewRegistryLock() {
    CLocker* const lock = new (std::nothrow) CLocker;
#if defined(PENHOLD_CHECKS_LEAKS)
    __lsan_ignore_object(lock);
#endif
    return lock;
}

CLocker* const g_registryLock = NewRegistryLock();

// The registry lock while the library is open for calls; null before that, when the lock could
// not be made, and from the moment teardown begins.
std::atomic<CLocker*> g_usableRegistryLock{nullptr};

// Construction follows declaration order; unload destroys in reverse: the gate, then sinks and
// loggers, whose registries the gate has already emptied.
LoggerRegistry g_loggerRegistry;
SinkRegistry g_sinkRegistry;

// Made after the registries and destroyed before them: opens the library for calls only once
// everything exists, and closes it as soon as teardown begins.
struct CallGate {
    CallGate() {
        if (g_registryLock != nullptr && g_registryLock->IsValid()) {
            g_usableRegistryLock.store(g_registryLock, std::memory_order_release);
        }
    }
    ~CallGate() {
        CLocker* const lock = g_usableRegistryLock.exchange(nullptr, std::memory_order_acq_rel);
        if (lock == nullptr) {
            return;
        }
        // Closed first, then waited for: a thread mid-line finishes it, and one that gets the
        // lock afterwards finds the gate closed and leaves without touching the registries. The
        // sink registry goes first, so the files that only it held close before the loggers go.
        CLockerScope hold(lock);
        g_sinkRegistry.clear();
        g_loggerRegistry.clear();
    }
};

CallGate g_callGate;

}  // namespace

CLocker* RegistryLock() { return g_usableRegistryLock.load(std::memory_order_acquire); }

LoggerRegistry& Loggers() { return g_loggerRegistry; }

SinkRegistry& Sinks() { return g_sinkRegistry; }

}  // namespace Quillmark
