#include "platform/Win32ThreadRecord.h"

#include <cerrno>
#include <cstddef>
#include <new>

#include "platform/FileSystem.h"
#include "platform/Lock.h"

namespace Quillmark::Platform {

namespace {

// Guards the list of records: making, checking and removing them, all rare and brief.
SRWLOCK g_recordsGuard = SRWLOCK_INIT;
// A thread ended inside the guard (TerminateThread, or the other threads of a process that ends,
// which Windows stops before the teardown runs) leaves it held for good, and an SRW lock tells
// nobody. So it is only ever tried, for this many turns, the later ones a millisecond apart.
constexpr int kGuardTries = 40;
ThreadRecord* g_records = nullptr;
size_t g_recordCount = 0;
// Records of ended threads are removed when the list has doubled since the last sweep, so at
// most about half the list is ended threads and each new thread pays a constant share.
size_t g_sweepAt = 8;

std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};
INIT_ONCE g_slotOnce = INIT_ONCE_STATIC_INIT;

ThreadRecord g_standIn;

// False when the guard stayed held throughout: its holder has most likely ended inside it.
bool TakeGuard() {
    for (int turn = 0; !TryAcquireSRWLockExclusive(&g_recordsGuard); ++turn) {
        if (turn == kGuardTries) {
            return false;
        }
        Sleep(turn < kGuardTries / 2 ? 0 : 1);
    }
    return true;
}

// The first slots live in the thread's own block, where a read needs no call. TlsGetValue would
// also clear the caller's last error.
constexpr DWORD kDirectSlots = 64;

void* ReadDirectSlot(DWORD slot) {
#if defined(__i386__)
    // The 32-bit thread block keeps its 64 slots from offset 0xE10 on.
    void* value;
    __asm__ volatile("movl %%fs:0xE10(,%1,4), %0" : "=r"(value) : "r"(slot));
    return value;
#else
    // Elsewhere every lookup takes the slow way, which keeps the caller's error state.
    static_cast<void>(slot);
    return nullptr;
#endif
}

BOOL CALLBACK AllocateSlot(PINIT_ONCE, PVOID, PVOID*) {
    g_slot.store(TlsAlloc(), std::memory_order_release);
    return TRUE;
}

bool HasEnded(const ThreadRecord* record) {
    return WaitForSingleObject(record->thread, 0) == WAIT_OBJECT_0;
}

void Unlink(ThreadRecord* record) {
    for (ThreadRecord** link = &g_records; *link != nullptr; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            --g_recordCount;
            return;
        }
    }
}

void Remove(ThreadRecord* record) {
    Unlink(record);
    CloseHandle(record->thread);
    delete record;
}

void SweepEndedThreads() {
    ThreadRecord* record = g_records;
    while (record != nullptr) {
        ThreadRecord* const next = record->next;
        if (record->held.load(std::memory_order_relaxed) == 0 && HasEnded(record)) {
            Remove(record);
        }
        record = next;
    }
    g_sweepAt = g_recordCount * 2 > 8 ? g_recordCount * 2 : 8;
}

ThreadRecord* MakeRecord() {
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                         SYNCHRONIZE, FALSE, 0)) {
        return nullptr;
    }
    ThreadRecord* const record = new (std::nothrow) ThreadRecord;
    if (record == nullptr) {
        CloseHandle(self);
        return nullptr;
    }
    record->id = GetCurrentThreadId();
    record->thread = self;
    record->errnoLocation = &errno;
    if (!TakeGuard()) {
        CloseHandle(self);
        delete record;
        return nullptr;
    }
    if (g_recordCount >= g_sweepAt) {
        SweepEndedThreads();
    }
    record->next = g_records;
    g_records = record;
    ++g_recordCount;
    ReleaseSRWLockExclusive(&g_recordsGuard);
    return record;
}

__attribute__((noinline)) ThreadRecord* FirstRecordOfThread() {
    const PreservedErrorState keepCallerErrors;
    InitOnceExecuteOnce(&g_slotOnce, &AllocateSlot, nullptr, nullptr);
    const DWORD slot = g_slot.load(std::memory_order_acquire);
    if (slot == TLS_OUT_OF_INDEXES) {
        return &g_standIn;
    }
    if (void* const known = TlsGetValue(slot)) {
        return static_cast<ThreadRecord*>(known);
    }
    ThreadRecord* record = MakeRecord();
    if (record == nullptr) {
        record = &g_standIn;
    }
    TlsSetValue(slot, record);
    return record;
}

}  // namespace

ThreadRecord* CurrentThreadRecord() {
    const DWORD slot = g_slot.load(std::memory_order_relaxed);
    if (slot < kDirectSlots) {
        if (void* const record = ReadDirectSlot(slot)) {
            return static_cast<ThreadRecord*>(record);
        }
    }
    return FirstRecordOfThread();
}

void ReleaseThreadRecords() {
    // As before the first record: the next lookup allocates a slot again. Freeing the slot
    // clears it in every thread.
    const DWORD slot = g_slot.exchange(TLS_OUT_OF_INDEXES, std::memory_order_acq_rel);
    InitOnceInitialize(&g_slotOnce);
    if (slot != TLS_OUT_OF_INDEXES) {
        TlsFree(slot);
    }
    // Nobody else runs the library's code now, so a held guard belongs to a thread that ended in
    // it; its records are left to the end of the process then.
    if (!TryAcquireSRWLockExclusive(&g_recordsGuard)) {
        return;
    }
    while (g_records != nullptr) {
        Remove(g_records);
    }
    ReleaseSRWLockExclusive(&g_recordsGuard);
}

int* ThreadErrnoLocation() {
    const DWORD slot = g_slot.load(std::memory_order_relaxed);
    if (slot < kDirectSlots) {
        const auto* const record = static_cast<const ThreadRecord*>(ReadDirectSlot(slot));
        if (record != nullptr && record->errnoLocation != nullptr) {
            return record->errnoLocation;
        }
    }
    return &errno;
}

OwnerCheck::OwnerCheck(DWORD ownerId) : m_record(nullptr), m_ended(false), m_guarded(TakeGuard()) {
    if (!m_guarded) {
        // The owner counts as alive: the waiter sleeps and asks again, or its time runs out.
        return;
    }
    for (ThreadRecord* record = g_records; record != nullptr; record = record->next) {
        if (record->id == ownerId) {
            m_record = record;
            m_ended = HasEnded(record);
            return;
        }
    }
}

OwnerCheck::~OwnerCheck() {
    if (m_guarded) {
        ReleaseSRWLockExclusive(&g_recordsGuard);
    }
}

void OwnerCheck::TookOverOne() {
    if (m_record != nullptr && m_ended &&
        m_record->held.fetch_sub(1, std::memory_order_relaxed) <= 1) {
        Remove(m_record);
        m_record = nullptr;
    }
}

}  // namespace Quillmark::Platform
