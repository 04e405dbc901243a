/*
 * Makes the platform lock when built; deletes it, if made, when destroyed.
 */
#include "foundation/Locker.h"

CLocker::CLocker() : m_lock(Quillmark::Platform::NewLock()) {}

CLocker::~CLocker() {
    if (m_lock != nullptr) {
        Quillmark::Platform::DeleteLock(m_lock);
    }
    m_lock = nullptr;
}
