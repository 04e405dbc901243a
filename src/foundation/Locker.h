#pragma once
// A re-entrant lock of this process. A lock whose owner thread ended without unlocking passes to
// the next waiter, which carries on.

#include "penhold/Unknown.h"
#include "platform/Lock.h"
#include "platform/WinTypes.h"

class CLocker : public CUnknown {
public:
    CLocker();
    ~CLocker() override;
    CLocker(const CLocker&) = delete;
    CLocker& operator=(const CLocker&) = delete;

    // Inline: every log line takes its sink's lock.
    void Lock() {
        // An abandoned lock is ours now; what its last owner left half done is the caller's
        // concern.
        if (m_lock != nullptr) {
            Quillmark::Platform::TakeLock(m_lock, Quillmark::Platform::kWaitForever);
        }
    }
    // False, holding nothing, when another thread kept it for that long.
    bool TryLockFor(DWORD milliseconds) {
        return m_lock != nullptr && Quillmark::Platform::TakeLock(m_lock, milliseconds) !=
                                        Quillmark::Platform::TakeResult::TimedOut;
    }
    // Only if nobody holds it now: never waits. False, holding nothing, otherwise.
    bool TryLock() { return m_lock != nullptr && Quillmark::Platform::TakeFreeLock(m_lock); }
    void Unlock() {
        if (m_lock != nullptr) {
            Quillmark::Platform::GiveBackLock(m_lock);
        }
    }

    // False when the lock could not be made: such a locker excludes nobody, so owners must not
    // rely on it.
    bool IsValid() const { return m_lock != nullptr; }

private:
    Quillmark::Platform::LockObject* m_lock;
};

// Holds a locker for one scope and gives it back on every way out. A null locker holds nothing.
class CLockerScope {
public:
    explicit CLockerScope(CLocker* locker) : m_locker(locker) {
        if (m_locker != nullptr) {
            m_locker->Lock();
        }
    }
    ~CLockerScope() {
        if (m_locker != nullptr) {
            m_locker->Unlock();
        }
    }
    CLockerScope(const CLockerScope&) = delete;
    CLockerScope& operator=(const CLockerScope&) = delete;

private:
    CLocker* m_locker;
};
