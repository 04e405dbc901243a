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
// bytes), which the leak checker is told is meant.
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

// Built in place and never destroyed, like the lock: a writer stuck in the operating system past
// teardown's wait still holds loggers and sinks through them. Teardown empties them instead.
template <class Registry>
class Lasting {
public:
    Lasting() { new (m_storage) Registry(); }
    Registry& Get() { return *std::launder(reinterpret_cast<Registry*>(m_storage)); }

private:
    alignas(Registry) unsigned char m_storage[sizeof(Registry)];
};

Lasting<LoggerRegistry> g_loggerRegistry;
Lasting<SinkRegistry> g_sinkRegistry;

// A line holds the lock for microseconds; one that does not end within this long is stuck in a
// write (a pipe that nobody reads, a hung network share) and must not hold up the process's end.
constexpr DWORD kTeardownWaitMilliseconds = 2000;

// Made after the registries and destroyed before the end: opens the library for calls only once
// everything exists, and closes it as soon as teardown begins.
struct CallGate {
    CallGate() {
        if (g_registryLock != nullptr && g_registryLock->IsValid()) {
            g_usableRegistryLock.store(g_registryLock, std::memory_order_release);
        }
    }
    ~CallGate() {
        CLocker* const lock = g_usableRegistryLock.exchange(nullptr, std::memory_order_acq_rel);
        // Closed first, then waited for: a thread mid-line finishes it, and one that gets the
        // lock afterwards finds the gate closed and leaves without touching the registries. A
        // line that never ends leaves everything in place for the system to take back.
        if (lock == nullptr || !lock->TryLockFor(kTeardownWaitMilliseconds)) {
            return;
        }
        // The sink registry goes first, so the files that only it held close before the loggers
        // go.
        g_sinkRegistry.Get().clear();
        g_loggerRegistry.Get().clear();
        lock->Unlock();
        // No other thread can be inside a lock of the library now: at the process's end Windows
        // has ended them before this runs, and a host must not call a module it unloads. (Linux
        // keeps nothing per thread.)
        Platform::ReleaseThreadRecords();
    }
};

CallGate g_callGate;

}  // namespace

CLocker* RegistryLock() { return g_usableRegistryLock.load(std::memory_order_acquire); }

LoggerRegistry& Loggers() { return g_loggerRegistry.Get(); }

SinkRegistry& Sinks() { return g_sinkRegistry.Get(); }

}  // namespace Quillmark
