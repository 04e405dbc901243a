#pragma once
// Makes sure a thread other than the caller can take the registry lock now. The lock is re-entrant,
// so only another thread can tell that it was left held.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "foundation/Locker.h"
#include "module/ProcessObjects.h"

namespace PenholdTest {

inline void RequireRegistryLockFree() {
    std::promise<void> taken;
    std::future<void> done = taken.get_future();
    std::thread other([&taken] {
        CLockerScope hold(Quillmark::RegistryLock());
        taken.set_value();
    });
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The other thread can never finish: a lock left held is a failure that cannot be
        // reported any other way.
        std::fputs("the registry lock was left held\n", stderr);
        std::_Exit(3);
    }
    other.join();
}

}  // namespace PenholdTest
