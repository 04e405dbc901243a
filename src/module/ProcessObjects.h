#pragma once
// The process-wide objects, made when the module loads and destroyed in reverse when it unloads.
//
// Locks, in the only order in which one thread may hold two of them: the registry lock, then a
// sink's line lock. The registry lock guards registry work (finding and making loggers and sinks,
// installing an opened file in a sink, pointing a logger at a sink); a line, and a rotation,
// holds only its sink's line lock, so that a line waits for nobody but the lines of its own
// file. A line lock can be held for good by a write stuck on its file; whoever holds the registry
// lock therefore never waits without bound for a line lock (see CurrentSinkHold.h). Nothing that
// can wait without bound is done under the registry lock: files are opened, paths identified and
// the loader asked to keep the module with no lock of the library held (see Attach.cpp).

#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/Locker.h"
#include "penhold/ComPtr.h"
#include "penhold/Penhold.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

typedef std::map<WideString, CComPtr<CLogger>> LoggerRegistry;
typedef std::map<WideString, CComPtr<CLoggerFileIO>> SinkRegistry;

// The registry lock while the library is open for calls; null before that, when the lock could
// not be made, and from the moment teardown begins. Only load and teardown write it.
extern std::atomic<CLocker*> g_openRegistryLock;

// The one lock over both registries; re-entrant. Null when it could not be created or the module
// is being torn down: callers then fail instead of racing. The lock itself is never freed, so a
// caller that read it just before teardown may still take it.
CLocker* RegistryLock();

// The registry lock whatever the library's state: never freed, so copies and assignments of
// loggers, which work on what the loggers hold, stay serialised after teardown too.
CLocker* CopyLock();

// Threads opening a file outside the locks (Attach.cpp): teardown waits for them before it takes
// the registry lock, which each of them takes once its open returns.
extern std::atomic<uint32_t> g_openersOutside;

// Whether the library is open for calls: one load of a word that nobody writes meanwhile, so a
// dropped line on any number of threads shares nothing that is written.
inline bool LibraryOpen() { return g_openRegistryLock.load(std::memory_order_acquire) != nullptr; }

// Holds the registry lock for one scope while the library is open for calls. Teardown closes the
// library and then waits for the lock, so the check is made again once the lock is held: a
// caller that waited through teardown gives the lock back at once and touches nothing else.
class RegistryScope {
public:
    RegistryScope() : m_lock(RegistryLock()) {
        if (m_lock != nullptr) {
            m_lock->Lock();
            if (RegistryLock() == nullptr) {
                m_lock->Unlock();
                m_lock = nullptr;
            }
        }
    }
    ~RegistryScope() {
        if (m_lock != nullptr) {
            m_lock->Unlock();
        }
    }
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

    // False when the library is not open for calls: the caller must fail.
    bool Held() const { return m_lock != nullptr; }

private:
    CLocker* m_lock;
};

// Counts the threads between reading a logger's sink and holding that sink's line lock, a span
// of a few instructions in which nothing keeps the sink alive but the registry: teardown waits
// for it to be empty before it empties the registries. Threads count in one of a few
// cache-line-sized slots, chosen by where their stack lies, so threads writing to different
// files write different lines of memory.
constexpr unsigned kLineWindowSlotBits = 6;
struct alignas(64) LineWindowSlot {
    std::atomic<uint32_t> threads{0};
};
extern LineWindowSlot g_lineWindows[1u << kLineWindowSlotBits];

class LineWindow {
public:
    LineWindow() : m_slot(&SlotOfThisThread()) {
        m_slot->threads.fetch_add(1, std::memory_order_seq_cst);
    }
    ~LineWindow() { m_slot->threads.fetch_sub(1, std::memory_order_release); }
    LineWindow(const LineWindow&) = delete;
    LineWindow& operator=(const LineWindow&) = delete;

    // Asked once counted: teardown closes the library before it looks at the counts, so either
    // teardown sees this thread or this thread sees the library closed.
    static bool LibraryStillOpen() {
        return g_openRegistryLock.load(std::memory_order_seq_cst) != nullptr;
    }

private:
    static LineWindowSlot& SlotOfThisThread() {
        // Threads' stacks lie a megabyte or more apart.
        const char marker = 0;
        const uint32_t stack = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&marker) >> 20);
        return g_lineWindows[(stack * 0x9E3779B1u) >> (32 - kLineWindowSlotBits)];
    }

    LineWindowSlot* m_slot;
};

// Only to be touched while holding the registry lock.
LoggerRegistry& Loggers();
SinkRegistry& Sinks();

}  // namespace Quillmark
