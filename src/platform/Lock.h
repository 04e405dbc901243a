#pragma once
// The lock behind CLocker: process-local, re-entrant for its owner and released only by it.
// Taking a free lock and giving it back are interlocked instructions with no system call; a
// waiter spins briefly, then sleeps. A lock whose owner thread ended without giving it back
// passes to the next waiter, which is told so. errno and the last error are left as they were.

#include <cstdint>

#include "platform/WinTypes.h"

namespace Quillmark::Platform {

struct LockObject;

enum class TakeResult {
    Taken,
    // Taken from an owner thread that ended while holding it; the caller owns it once now.
    TakenAbandoned,
    TimedOut,
};

constexpr DWORD kWaitForever = 0xFFFFFFFFu;

// Null when there is no memory for it.
LockObject* NewLock();
void DeleteLock(LockObject* lock);

// milliseconds 0 only tries; kWaitForever waits as long as it takes.
TakeResult TakeLock(LockObject* lock, DWORD milliseconds);
// Takes the lock only if it is free (or the caller's already): one compare-and-swap, never a
// wait or a system call. Unlike TakeLock(lock, 0), it does not ask whether a holder has ended.
bool TakeFreeLock(LockObject* lock);
// False, and nothing changes, when the calling thread does not own the lock.
bool GiveBackLock(LockObject* lock);

// A clock that only goes forward, and a pause of the calling thread, for teardown's waits. Neither
// calls into the C++ runtime's thread support: at a Windows process's end its other threads have
// been ended wherever they were, perhaps holding that support's own locks.
uint64_t MonotonicMilliseconds();
void PauseMilliseconds(DWORD milliseconds);

// Gives back what the locks keep for each thread that took one (on Windows, a handle to the
// thread and a TLS slot), so that a module unloaded and loaded again leaks none of it. Only for
// when no other thread can be inside a lock, as at the end of a module's teardown; a lock taken
// later starts afresh.
void ReleaseThreadRecords();

}  // namespace Quillmark::Platform
