#include "module/ProcessObjects.h"

#include <atomic>
#include <new>

#include "platform/Fork.h"
#include "platform/ModulePin.h"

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

// A line holds its sink's lock for microseconds; one that does not end within this long is stuck
// in a write (a pipe that nobody reads, a hung network share) and must not hold up the process's
// end. The wait for the registry lock, the line windows and the sinks' locks share it.
constexpr DWORD kTeardownWaitMilliseconds = 2000;

class Deadline {
public:
    explicit Deadline(DWORD milliseconds)
        : m_end(Platform::MonotonicMilliseconds() + milliseconds) {}

    DWORD MillisecondsLeft() const {
        const uint64_t now = Platform::MonotonicMilliseconds();
        return now < m_end ? static_cast<DWORD>(m_end - now) : 0;
    }

private:
    uint64_t m_end;
};

bool OpenersGone(const Deadline& deadline) {
    while (g_openersOutside.load(std::memory_order_seq_cst) != 0) {
        if (deadline.MillisecondsLeft() == 0) {
            return false;
        }
        Platform::PauseMilliseconds(1);
    }
    return true;
}

// In a forked child only the forking thread lives on, and it was in no window and no open (a
// fork is the host's call, never made from inside the library): what the parent's other threads
// had counted would otherwise hold the child's teardown for its whole wait.
void ForgetOtherThreadsCounts() {
    for (LineWindowSlot& slot : g_lineWindows) {
        slot.threads.store(0, std::memory_order_relaxed);
    }
    g_openersOutside.store(0, std::memory_order_relaxed);
}

bool LineWindowsEmptied(const Deadline& deadline) {
    for (;;) {
        bool empty = true;
        for (const LineWindowSlot& slot : g_lineWindows) {
            empty = empty && slot.threads.load(std::memory_order_seq_cst) == 0;
        }
        if (empty) {
            return true;
        }
        if (deadline.MillisecondsLeft() == 0) {
            return false;
        }
        Platform::PauseMilliseconds(1);
    }
}

// Each sink's line lock taken once, so every line that was being written has ended. A line lock
// whose owner ended without giving it back counts as free. A writer that takes a lock after this
// finds the library closed and writes nothing.
bool SinksIdle(const Deadline& deadline) {
    for (const auto& entry : g_sinkRegistry.Get()) {
        CLocker* const line = entry.second->LineLock();
        if (!line->TryLockFor(deadline.MillisecondsLeft())) {
            return false;
        }
        line->Unlock();
    }
    return true;
}

// Made after the registries and destroyed before the end: opens the library for calls only once
// everything exists, and closes it as soon as teardown begins.
struct CallGate {
    CallGate() {
        Platform::ResetInForkedChild(&ForgetOtherThreadsCounts);
        if (g_registryLock != nullptr && g_registryLock->IsValid()) {
            g_openRegistryLock.store(g_registryLock, std::memory_order_release);
        }
    }
    ~CallGate() {
        CLocker* const lock = g_openRegistryLock.exchange(nullptr, std::memory_order_seq_cst);
        if (lock == nullptr) {
            return;
        }
        // Closed first, then waited for: a thread mid-line finishes it, and one that comes later
        // finds the library closed and leaves without touching the registries. A thread that
        // stays inside (a line that never ends) keeps everything in place for the system to take
        // back, and the module mapped for the day its write returns.
        const Deadline deadline(kTeardownWaitMilliseconds);
        // Openers first: each takes the registry lock once its open returns, and then leaves.
        bool settled = OpenersGone(deadline) && lock->TryLockFor(deadline.MillisecondsLeft());
        if (settled) {
            settled = LineWindowsEmptied(deadline) && SinksIdle(deadline);
            if (settled) {
                // The sink registry goes first, so the files that only it held close before the
                // loggers go.
                g_sinkRegistry.Get().clear();
                g_loggerRegistry.Get().clear();
            }
            lock->Unlock();
        }
        if (!settled) {
            Platform::KeepModuleForThreadInside();
            return;
        }
        // No other thread can be inside a lock of the library now: at the process's end Windows
        // has ended them before this runs, and a host must not call a module it unloads. (Linux
        // keeps nothing per thread.)
        Platform::ReleaseThreadRecords();
    }
};

CallGate g_callGate;

}  // namespace

std::atomic<CLocker*> g_openRegistryLock{nullptr};
std::atomic<uint32_t> g_openersOutside{0};
LineWindowSlot g_lineWindows[1u << kLineWindowSlotBits];

CLocker* CopyLock() {
    return g_registryLock != nullptr && g_registryLock->IsValid() ? g_registryLock : nullptr;
}

CLocker* RegistryLock() { return g_openRegistryLock.load(std::memory_order_acquire); }

LoggerRegistry& Loggers() { return g_loggerRegistry.Get(); }

SinkRegistry& Sinks() { return g_sinkRegistry.Get(); }

}  // namespace Quillmark
