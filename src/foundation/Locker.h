#pragma once
// A re-entrant lock over an unnamed mutex of this process. A lock whose owner thread ended without
// unlocking passes to the next waiter, which carries on.

#include "penhold/Unknown.h"
#include "platform/WinMutex.h"
#include "platform/WinTypes.h"

class CLocker : public CUnknown {
public:
    CLocker();
    ~CLocker() override;
    CLocker(const CLocker&) = delete;
    CLocker& operator=(const CLocker&) = delete;

    // Inline: every log line takes two locks, and a dropped line is little more than one.
    void Lock() {
        // An abandoned mutex is ours now; what its last owner left half done is the caller's
        // concern.
        WaitForSingleObject(m_mutex, INFINITE);
    }
    void Unlock() { ReleaseMutex(m_mutex); }

    // False when the mutex could not be made: such a locker excludes nobody, so owners must not
    // rely on it.
    bool IsValid() const { return m_mutex != nullptr; }

private:
    HANDLE m_mutex;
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
