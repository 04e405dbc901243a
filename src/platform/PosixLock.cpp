#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <new>

#include "platform/Lock.h"
#include "platform/SpinTurn.h"

// A futex word that holds the owner's thread id: taking a free lock is one compare-and-swap and
// giving it back one exchange. Every log line takes two locks, and a robust recursive pthread
// mutex costs about twice as much.
//
// The kernel does not tell anyone that a thread died holding such a word, so a waiter asks whether
// the owner still exists (signal 0) each time a short sleep runs out unreleased, and a try asks
// at once. A dead owner's lock passes to that waiter, which is told so. (Should the kernel hand
// the dead owner's id to a new thread first, which it does only after going round all the others,
// the hand-over waits until that thread ends as well.)

namespace Quillmark::Platform {

// A cache line of its own: the locks of different files are taken by different threads at once,
// and a word written by one would otherwise slow down the other.
struct alignas(64) LockObject {
    // 0 when free; otherwise the owner's thread id, with kSleepers while a waiter may sleep.
    std::atomic<uint32_t> word{0};
    // Only the owner writes its serial here, so a thread that finds its own holds the lock.
    std::atomic<uint64_t> ownerSerial{0};
    // Levels the owner holds. Atomic only so that a takeover from a dead owner is no data race.
    std::atomic<uint32_t> depth{0};
    // 1 while a waiter spins. One spinner at a time: with more waiting threads than processors,
    // spinners would take the processor that the owner needs to finish its line.
    std::atomic<uint32_t> spinning{0};
};

namespace {

// Thread ids fit in 30 bits (the kernel's own limit for futex owner ids).
constexpr uint32_t kOwnerBits = 0x3FFFFFFFu;
// A waiter may be asleep on the word: the release must wake one.
constexpr uint32_t kSleepers = 0x80000000u;
// How long a sleeping waiter goes before it looks again whether the owner is alive.
constexpr long kOwnerCheckNanoseconds = 5000000L;
// A log line holds its locks for a microsecond or so, less than a sleep and a wake-up cost, and
// once one waiter has slept every release pays a wake-up call. So a waiter spins first, for 200
// pauses: some 1 to 4 us, depending on the processor, which outlasts the write of a line. Not
// longer: where threads outnumber processors the owner may have lost its processor, and the
// spinner then only burns the time it waits (one file at 32 threads on 2 cores: 2000 pauses took
// 1.6 to 2.4 times std::mutex's time a line, and 2 to 4 times its processor time).
constexpr int kSpinsBeforeSleep = 200;
constexpr long kNanosecondsPerSecond = 1000000000L;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

struct ThreadIdentity {
    // The kernel's id of the thread: what the futex word holds.
    uint32_t id;
    // Never handed out twice in the process, unlike thread ids.
    uint64_t serial;
};

// Initial-exec: one load relative to the thread pointer instead of a call per access.
__attribute__((tls_model("initial-exec"))) thread_local ThreadIdentity t_self = {0, 0};

std::atomic<uint64_t> g_nextSerial{1};

void ForgetThreadIdInChild() {
    // The child's one thread has an id of its own; its serial still names it.
    t_self.id = 0;
}

// Out of line, like every slow path here, so that the fast paths need no stack frame.
__attribute__((noinline)) void IdentifyThread() {
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild) == 0;
    static_cast<void>(forkHandled);
    t_self.id = static_cast<uint32_t>(syscall(SYS_gettid));
    if (t_self.serial == 0) {
        t_self.serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    }
}

const ThreadIdentity& Self() {
    if (__builtin_expect(t_self.id == 0, 0)) {
        IdentifyThread();
    }
    return t_self;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// True when the call ran out its time: nobody released the word meanwhile.
bool Futex(std::atomic<uint32_t>* word, int operation, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), operation, value, timeout, nullptr,
                   0) != 0 &&
           errno == ETIMEDOUT;
}

bool OwnerIsGone(uint32_t owner) {
    return syscall(SYS_tgkill, getpid(), static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
}

void TakeOwnership(LockObject* lock, const ThreadIdentity& self) {
    lock->ownerSerial.store(self.serial, std::memory_order_relaxed);
    lock->depth.store(1, std::memory_order_relaxed);
}

timespec MonotonicNow() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec DeadlineAfter(DWORD milliseconds) {
    timespec deadline = MonotonicNow();
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosecondsPerSecond;
    }
    return deadline;
}

// The time left until the deadline, or false when it has passed.
bool TimeLeft(const timespec& deadline, timespec* left) {
    const timespec now = MonotonicNow();
    left->tv_sec = deadline.tv_sec - now.tv_sec;
    left->tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left->tv_nsec < 0) {
        left->tv_sec -= 1;
        left->tv_nsec += kNanosecondsPerSecond;
    }
    return left->tv_sec > 0 || (left->tv_sec == 0 && left->tv_nsec > 0);
}

TakeResult Wait(LockObject* lock, const ThreadIdentity& self, DWORD milliseconds) {
    const bool bounded = milliseconds != kWaitForever;
    const timespec deadline = bounded ? DeadlineAfter(milliseconds) : timespec{};
    SpinTurn turn(&lock->spinning, milliseconds != 0);
    int spins = turn.Held() ? kSpinsBeforeSleep : 0;
    // Once this waiter has slept, others may be asleep as well: it takes the word with kSleepers
    // kept, so that its own release wakes the next one.
    uint32_t keep = 0;
    // Whether the owner may have died: asked by a try, and after a sleep that nobody cut short,
    // not before every sleep, which would cost two system calls a wait.
    bool askOwner = milliseconds == 0;
    for (;;) {
        uint32_t seen = lock->word.load(std::memory_order_relaxed);
        const uint32_t owner = seen & kOwnerBits;
        if (owner == 0) {
            if (lock->word.compare_exchange_weak(seen, self.id | keep, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
                TakeOwnership(lock, self);
                return TakeResult::Taken;
            }
            continue;
        }
        // Spinning pays only while nobody sleeps: with sleepers, more threads wait than the
        // processors can spin for, and each release wakes one of them anyway.
        if (spins > 0 && (seen & kSleepers) == 0) {
            --spins;
            CpuRelax();
            continue;
        }
        turn.GiveBack();
        // Our own id in the word means a dead thread's id was handed on to us.
        if (owner == self.id || (askOwner && OwnerIsGone(owner))) {
            if (lock->word.compare_exchange_strong(seen, self.id | (seen & kSleepers),
                                                   std::memory_order_acquire,
                                                   std::memory_order_relaxed)) {
                TakeOwnership(lock, self);
                return TakeResult::TakenAbandoned;
            }
            continue;
        }
        timespec sleep = {0, kOwnerCheckNanoseconds};
        timespec left;
        if (bounded) {
            if (!TimeLeft(deadline, &left)) {
                return TakeResult::TimedOut;
            }
            if (left.tv_sec == 0 && left.tv_nsec < sleep.tv_nsec) {
                sleep = left;
            }
        }
        if ((seen & kSleepers) == 0 &&
            !lock->word.compare_exchange_weak(seen, seen | kSleepers, std::memory_order_relaxed,
                                              std::memory_order_relaxed)) {
            continue;
        }
        keep = kSleepers;
        askOwner = Futex(&lock->word, FUTEX_WAIT_PRIVATE, seen | kSleepers, &sleep);
    }
}

__attribute__((noinline)) TakeResult Contend(LockObject* lock, const ThreadIdentity& self,
                                             DWORD milliseconds) {
    // Waiting makes system calls; the caller's errno is not theirs to change.
    const int savedErrno = errno;
    const TakeResult result = Wait(lock, self, milliseconds);
    errno = savedErrno;
    return result;
}

__attribute__((noinline)) void WakeOne(LockObject* lock) {
    const int savedErrno = errno;
    Futex(&lock->word, FUTEX_WAKE_PRIVATE, 1, nullptr);
    errno = savedErrno;
}

}  // namespace

LockObject* NewLock() { return new (std::nothrow) LockObject; }

uint64_t MonotonicMilliseconds() {
    const timespec now = MonotonicNow();
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void PauseMilliseconds(DWORD milliseconds) {
    const int savedErrno = errno;
    timespec pause = {static_cast<time_t>(milliseconds / 1000),
                      static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    errno = savedErrno;
}

// A Linux thread's id is its own record: nothing is kept per thread.
void ReleaseThreadRecords() {}

void DeleteLock(LockObject* lock) { delete lock; }

TakeResult TakeLock(LockObject* lock, DWORD milliseconds) {
    const ThreadIdentity& self = Self();
    if (lock->ownerSerial.load(std::memory_order_relaxed) == self.serial) {
        lock->depth.store(lock->depth.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
        return TakeResult::Taken;
    }
    uint32_t expected = 0;
    if (lock->word.compare_exchange_strong(expected, self.id, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
        TakeOwnership(lock, self);
        return TakeResult::Taken;
    }
    return Contend(lock, self, milliseconds);
}

bool TakeFreeLock(LockObject* lock) {
    const ThreadIdentity& self = Self();
    if (lock->ownerSerial.load(std::memory_order_relaxed) == self.serial) {
        lock->depth.store(lock->depth.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
        return true;
    }
    uint32_t expected = 0;
    if (!lock->word.compare_exchange_strong(expected, self.id, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
        return false;
    }
    TakeOwnership(lock, self);
    return true;
}

bool GiveBackLock(LockObject* lock) {
    if (lock->ownerSerial.load(std::memory_order_relaxed) != Self().serial) {
        return false;
    }
    const uint32_t depth = lock->depth.load(std::memory_order_relaxed);
    if (depth > 1) {
        lock->depth.store(depth - 1, std::memory_order_relaxed);
        return true;
    }
    lock->depth.store(0, std::memory_order_relaxed);
    lock->ownerSerial.store(0, std::memory_order_relaxed);
    if ((lock->word.exchange(0, std::memory_order_release) & kSleepers) != 0) {
        WakeOne(lock);
    }
    return true;
}

}  // namespace Quillmark::Platform
