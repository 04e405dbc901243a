#pragma once
// Which thread owns a lock, in a form a waiter can check. Windows hands a thread's id to a new
// thread soon after the old one ends, but never while a handle to the old thread is open. So each
// thread that takes a lock gets a record holding a handle to itself, made at its first take and
// kept while the thread lives or still owns a lock: while the record exists, its id in a lock word
// names that thread and no other.

#include <windows.h>

#include <atomic>

namespace Quillmark::Platform {

struct ThreadRecord {
    DWORD id = 0;
    HANDLE thread = nullptr;
    // Locks the thread owns. Only the thread itself changes it while it lives; after it has ended,
    // the waiters that take its locks over.
    std::atomic<LONG> held{0};
    ThreadRecord* next = nullptr;
    // The thread's errno, found once: each lookup is a call into the C runtime, which the
    // error state kept around every log line would otherwise pay twice.
    int* errnoLocation = nullptr;
};

// The calling thread's record, never null: when no record can be made (no memory or handles),
// a shared stand-in that no waiter can find, so such a thread's abandoned locks stay taken.
ThreadRecord* CurrentThreadRecord();

// The calling thread's errno. Makes no record: it may run before the first one is made.
int* ThreadErrnoLocation();

// A waiter's look at a lock's owner after its sleep ran out unreleased. While it lasts, no record
// is made or removed. When the list cannot be had (a thread ended while it held it), the owner
// counts as alive.
class OwnerCheck {
public:
    explicit OwnerCheck(DWORD ownerId);
    ~OwnerCheck();
    OwnerCheck(const OwnerCheck&) = delete;
    OwnerCheck& operator=(const OwnerCheck&) = delete;

    // False while the owner lives, and when no record tells.
    bool OwnerEnded() const { return m_ended; }
    // The waiter took one of the ended owner's locks: the record goes with the last one.
    void TookOverOne();

private:
    ThreadRecord* m_record;
    bool m_ended;
    bool m_guarded;
};

}  // namespace Quillmark::Platform
