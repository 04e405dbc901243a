#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/FileSystem.h"
#include "platform/Lock.h"
#include "platform/SpinTurn.h"
#include "platform/Win32ThreadRecord.h"
#include "platform/Win32WordWait.h"

// A word that holds the owner's thread id: taking a free lock is one compare-and-swap and giving
// it back one exchange, where a kernel mutex costs a system call each way (under Wine, a round
// trip to the server). Each thread that takes a lock has a record with a handle to itself, so a
// waiter whose sleep runs out unreleased can ask whether the owner has ended, and an owner's id
// cannot pass to another thread while one of its locks still holds it. A dead owner's lock
// passes to that waiter, which is told so.

namespace Quillmark::Platform {

// A cache line of its own: the locks of different files are taken by different threads at once,
// and a word written by one would otherwise slow down the other.
struct alignas(64) LockObject {
    // 0 when free; otherwise the owner's thread id, with kSleepers while a waiter may sleep.
    std::atomic<uint32_t> word{0};
    // Levels the owner holds. Atomic only so that a takeover from a dead owner is no data race.
    std::atomic<uint32_t> depth{0};
    // 1 while a waiter spins. One spinner at a time: with more waiting threads than processors,
    // spinners would take the processor that the owner needs to finish its line.
    std::atomic<uint32_t> spinning{0};
    WakeChannel channel;
};

namespace {

// Thread ids are indices into the kernel's handle table times four, far below 2^31.
constexpr uint32_t kOwnerBits = 0x7FFFFFFFu;
constexpr uint32_t kSleepers = 0x80000000u;
// How long a sleeping waiter goes before it looks again whether the owner is alive.
constexpr DWORD kOwnerCheckMilliseconds = 5;
// A log line holds its locks for a microsecond or so, less than a sleep and a wake-up cost, and
// once one waiter has slept every release pays a wake-up call. So a waiter spins first, for 200
// pauses: some 1 to 4 us, depending on the processor, which outlasts the write of a line. Not
// longer: where threads outnumber processors the owner may have lost its processor, and the
// spinner then only burns the time it waits (one file at 32 threads on 2 cores: 2000 pauses took
// 1.6 to 2.4 times std::mutex's time a line, and 2 to 4 times its processor time).
constexpr int kSpinsBeforeSleep = 200;

uint32_t CurrentThreadIdFast() {
#if defined(__i386__)
    // The thread's own block holds its id: one load instead of a call.
    uint32_t id;
    __asm__("movl %%fs:0x24, %0" : "=r"(id));
    return id;
#else
    return GetCurrentThreadId();
#endif
}

void TakeOwnership(LockObject* lock, ThreadRecord* self) {
    lock->depth.store(1, std::memory_order_relaxed);
    self->held.store(self->held.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

TakeResult Wait(LockObject* lock, uint32_t self, ThreadRecord* record, DWORD milliseconds) {
    const bool bounded = milliseconds != kWaitForever;
    const ULONGLONG deadline = bounded ? GetTickCount64() + milliseconds : 0;
    SpinTurn turn(&lock->spinning, milliseconds != 0);
    int spins = turn.Held() ? kSpinsBeforeSleep : 0;
    // Once this waiter has slept, others may be asleep as well: it takes the word with kSleepers
    // kept, so that its own release wakes the next one.
    uint32_t keep = 0;
    // Whether the owner may have ended: asked by a try, and after a sleep that nobody cut short.
    bool askOwner = milliseconds == 0;
    for (;;) {
        uint32_t seen = lock->word.load(std::memory_order_relaxed);
        const uint32_t owner = seen & kOwnerBits;
        if (owner == 0) {
            if (lock->word.compare_exchange_weak(seen, self | keep, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                TakeOwnership(lock, record);
                return TakeResult::Taken;
            }
            continue;
        }
        // Spinning pays only while nobody sleeps: with sleepers, more threads wait than the
        // processors can spin for, and each release wakes one of them anyway.
        if (spins > 0 && (seen & kSleepers) == 0) {
            --spins;
            YieldProcessor();
            continue;
        }
        turn.GiveBack();
        if (askOwner) {
            askOwner = false;
            OwnerCheck check(owner);
            if (check.OwnerEnded()) {
                if (lock->word.compare_exchange_strong(seen, self | (seen & kSleepers),
                                                       std::memory_order_acquire,
                                                       std::memory_order_relaxed)) {
                    check.TookOverOne();
                    TakeOwnership(lock, record);
                    return TakeResult::TakenAbandoned;
                }
                continue;
            }
        }
        DWORD sleep = kOwnerCheckMilliseconds;
        if (bounded) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                return TakeResult::TimedOut;
            }
            if (deadline - now < sleep) {
                sleep = static_cast<DWORD>(deadline - now);
            }
        }
        if ((seen & kSleepers) == 0) {
            PrepareToSleep(&lock->channel);
            if (!lock->word.compare_exchange_weak(seen, seen | kSleepers, std::memory_order_relaxed,
                                                  std::memory_order_relaxed)) {
                continue;
            }
        }
        keep = kSleepers;
        askOwner = SleepWhileUnchanged(&lock->word, seen | kSleepers, sleep, &lock->channel);
    }
}

__attribute__((noinline)) TakeResult Contend(LockObject* lock, uint32_t self, ThreadRecord* record,
                                             DWORD milliseconds) {
    // Waiting makes system calls; the caller's error state is not theirs to change.
    const PreservedErrorState keepCallerErrors;
    return Wait(lock, self, record, milliseconds);
}

__attribute__((noinline)) void WakeOne(LockObject* lock) {
    const PreservedErrorState keepCallerErrors;
    WakeOneSleeper(&lock->word, &lock->channel);
}

}  // namespace

LockObject* NewLock() { return new (std::nothrow) LockObject; }

uint64_t MonotonicMilliseconds() { return GetTickCount64(); }

void PauseMilliseconds(DWORD milliseconds) {
    const PreservedErrorState keepCallerErrors;
    Sleep(milliseconds);
}

void DeleteLock(LockObject* lock) {
    if (lock != nullptr) {
        CloseWakeChannel(&lock->channel);
        delete lock;
    }
}

TakeResult TakeLock(LockObject* lock, DWORD milliseconds) {
    const uint32_t self = CurrentThreadIdFast();
    // While a lock holds an id, that id names its owner and no other thread: see the records.
    if ((lock->word.load(std::memory_order_relaxed) & kOwnerBits) == self) {
        lock->depth.store(lock->depth.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
        return TakeResult::Taken;
    }
    // Made before the lock is taken, so that a waiter can always find the owner's record.
    ThreadRecord* const record = CurrentThreadRecord();
    uint32_t expected = 0;
    if (lock->word.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
        TakeOwnership(lock, record);
        return TakeResult::Taken;
    }
    return Contend(lock, self, record, milliseconds);
}

bool TakeFreeLock(LockObject* lock) {
    const uint32_t self = CurrentThreadIdFast();
    if ((lock->word.load(std::memory_order_relaxed) & kOwnerBits) == self) {
        lock->depth.store(lock->depth.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
        return true;
    }
    ThreadRecord* const record = CurrentThreadRecord();
    uint32_t expected = 0;
    if (!lock->word.compare_exchange_strong(expected, self, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
        return false;
    }
    TakeOwnership(lock, record);
    return true;
}

bool GiveBackLock(LockObject* lock) {
    if ((lock->word.load(std::memory_order_relaxed) & kOwnerBits) != CurrentThreadIdFast()) {
        return false;
    }
    const uint32_t depth = lock->depth.load(std::memory_order_relaxed);
    if (depth > 1) {
        lock->depth.store(depth - 1, std::memory_order_relaxed);
        return true;
    }
    lock->depth.store(0, std::memory_order_relaxed);
    ThreadRecord* const record = CurrentThreadRecord();
    record->held.store(record->held.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if ((lock->word.exchange(0, std::memory_order_release) & kSleepers) != 0) {
        WakeOne(lock);
    }
    return true;
}

}  // namespace Quillmark::Platform
