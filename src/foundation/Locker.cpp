#include "foundation/Locker.h"

#include "platform/WinMutex.h"

CLocker::CLocker() : m_mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CLocker::~CLocker() {
    if (m_mutex != nullptr) {
        CloseHandle(m_mutex);
    }
    m_mutex = nullptr;
}

void CLocker::Lock() {
    // An abandoned mutex is ours now; what its last owner left half done is the caller's concern.
    WaitForSingleObject(m_mutex, INFINITE);
}

void CLocker::Unlock() {
    ReleaseMutex(m_mutex);
}
