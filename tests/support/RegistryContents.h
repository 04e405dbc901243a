#pragma once
// What the registry of named loggers holds, read under its lock.

#include <cstddef>

#include "foundation/Locker.h"
#include "module/ProcessObjects.h"
#include "platform/WinTypes.h"

namespace PenholdTest {

inline size_t RegistrySize() {
    CLockerScope hold(Quillmark::RegistryLock());
    return Quillmark::Loggers().size();
}

// How many loggers are registered under name: 0 or 1.
inline size_t RegisteredCount(const WideString& name) {
    CLockerScope hold(Quillmark::RegistryLock());
    return Quillmark::Loggers().count(name);
}

}  // namespace PenholdTest
