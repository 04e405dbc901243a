#include "module/ProcessObjects.h"

#include <new>

namespace Quillmark {

namespace {

CLocker* NewRegistryLocker() { return new (std::nothrow) CLocker; }

// Trivially destructible, so it can still be read after the objects below are gone.
CLocker* g_usableRegistryLock = nullptr;

// Construction follows declaration order; unload destroys in reverse: the gate, sinks, loggers,
// then the lock. Loggers that only the registry held close their files as their registry goes.
CComPtr<CLocker> g_registryLock(NewRegistryLocker());
LoggerRegistry g_loggerRegistry;
SinkRegistry g_sinkRegistry;

// Made after the registries and destroyed before them: opens the library for calls only once
// everything exists, and closes it as soon as teardown begins.
struct CallGate {
    CallGate() {
        CLocker* const locker = g_registryLock;
        g_usableRegistryLock = locker != nullptr && locker->IsValid() ? locker : nullptr;
    }
    ~CallGate() { g_usableRegistryLock = nullptr; }
};

CallGate g_callGate;

}  // namespace

CLocker* RegistryLock() { return g_usableRegistryLock; }

LoggerRegistry& Loggers() { return g_loggerRegistry; }

SinkRegistry& Sinks() { return g_sinkRegistry; }

}  // namespace Quillmark
