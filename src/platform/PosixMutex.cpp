#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>

#include "platform/WinMutex.h"

namespace {

struct MutexObject {
    pthread_mutex_t mutex;
};

MutexObject* ToMutex(HANDLE handle) {
    return static_cast<MutexObject*>(handle);
}

DWORD AcquireResult(int rc, pthread_mutex_t* mutex) {
    switch (rc) {
        case 0:
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // The waiter now owns it; marking it consistent keeps it usable for everyone after.
            pthread_mutex_consistent(mutex);
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT:
            return WAIT_TIMEOUT;
        default:
            return WAIT_FAILED;
    }
}

timespec DeadlineAfter(DWORD milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace

HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, const WCHAR* name) {
    if (securityAttributes != nullptr || name != nullptr) {
        return nullptr;
    }
    MutexObject* object = new (std::nothrow) MutexObject;
    if (object == nullptr) {
        return nullptr;
    }
    pthread_mutexattr_t attributes;
    bool made = pthread_mutexattr_init(&attributes) == 0;
    if (made) {
        made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
               pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
               pthread_mutex_init(&object->mutex, &attributes) == 0;
        pthread_mutexattr_destroy(&attributes);
    }
    if (!made) {
        delete object;
        return nullptr;
    }
    if (initialOwner) {
        pthread_mutex_lock(&object->mutex);
    }
    return object;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr) {
        return WAIT_FAILED;
    }
    pthread_mutex_t* mutex = &ToMutex(handle)->mutex;
    if (milliseconds == INFINITE) {
        return AcquireResult(pthread_mutex_lock(mutex), mutex);
    }
    if (milliseconds == 0) {
        return AcquireResult(pthread_mutex_trylock(mutex), mutex);
    }
    const timespec deadline = DeadlineAfter(milliseconds);
    return AcquireResult(pthread_mutex_timedlock(mutex, &deadline), mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
    if (handle == nullptr) {
        return FALSE;
    }
    return pthread_mutex_unlock(&ToMutex(handle)->mutex) == 0 ? TRUE : FALSE;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr) {
        return FALSE;
    }
    MutexObject* object = ToMutex(handle);
    pthread_mutex_destroy(&object->mutex);
    delete object;
    return TRUE;
}
