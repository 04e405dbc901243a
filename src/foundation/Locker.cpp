#include "foundation/Locker.h"

#include "platform/WinMutex.h"

CLocker::CLocker() : m_mutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CLocker::~CLocker() {
    if (m_mutex != nullptr) {
        CloseHandle(m_mutex);
    }
    m_mutex = nullptr;
}
