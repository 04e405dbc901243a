#pragma once
// The process-wide objects, made when the module loads and destroyed in reverse when it unloads.

#include <map>

#include "foundation/Locker.h"
#include "penhold/ComPtr.h"
#include "penhold/Penhold.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

typedef std::map<WideString, CComPtr<CLogger>> LoggerRegistry;
typedef std::map<WideString, CComPtr<CLoggerFileIO>> SinkRegistry;

// The one lock over both registries and the writing of every line; re-entrant. Null when it could
// not be created or the module is being torn down: callers then fail instead of racing. The lock
// itself is never freed, so a caller that read it just before teardown may still take it.
CLocker* RegistryLock();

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

// Only to be touched while holding the registry lock.
LoggerRegistry& Loggers();
SinkRegistry& Sinks();

}  // namespace Quillmark
