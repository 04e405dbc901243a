/*
 * A HANDLE here is a LockObject pointer. CreateMutexW makes it, WaitForSingleObject takes it,
 * ReleaseMutex gives it back, and CloseHandle deletes it.
 */
#include "platform/Lock.h"
#include "platform/WinMutex.h"

// The kernel-style mutex calls are the process lock under Windows' names and results.

using Quillmark::Platform::LockObject;
using Quillmark::Platform::TakeResult;

namespace {

LockObject* ToLock(HANDLE handle) { return static_cast<LockObject*>(handle); }

}  // namespace

HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, const WCHAR* name) {
    // Only unnamed mutexes with default security exist here; any other request gets a null handle.
    if (securityAttributes != nullptr || name != nullptr) {
        return nullptr;
    }
    LockObject* lock = Quillmark::Platform::NewLock();
    if (lock != nullptr && initialOwner) {
        Quillmark::Platform::TakeLock(lock, INFINITE);
    }
    return lock;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr) {
        return WAIT_FAILED;
    }
    // A lock left by a dead owner still passes to the caller and is reported as WAIT_ABANDONED. A
    // timeout, including a try with zero milliseconds, gives WAIT_TIMEOUT.
    switch (Quillmark::Platform::TakeLock(ToLock(handle), milliseconds)) {
        case TakeResult::Taken:
            return WAIT_OBJECT_0;
        case TakeResult::TakenAbandoned:
            return WAIT_ABANDONED;
        case TakeResult::TimedOut:
            break;
    }
    return WAIT_TIMEOUT;
}

BOOL ReleaseMutex(HANDLE handle) {
    return handle != nullptr && Quillmark::Platform::GiveBackLock(ToLock(handle)) ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr) {
        return FALSE;
    }
    Quillmark::Platform::DeleteLock(ToLock(handle));
    return TRUE;
}
