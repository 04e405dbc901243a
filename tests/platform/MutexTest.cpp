// The kernel-style mutex calls and the process lock behind CLocker, held to the same
// expectations. On Windows the mutex calls are the system's own, so the same checks hold both the
// Linux stand-ins and the Windows lock to the real thing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Interlocked.h"
#include "platform/Lock.h"
#include "platform/WinMutex.h"

// ThreadSanitizer rightly reports a release by a thread that does not own the mutex; here that
// release is the point of the check, so such calls are left to the other builds.
#if defined(__SANITIZE_THREAD__)
#define PENHOLD_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PENHOLD_UNDER_TSAN 1
#endif
#endif

namespace {

#ifdef PENHOLD_UNDER_TSAN
constexpr bool kChecksReleaseByNonOwner = false;
#else
constexpr bool kChecksReleaseByNonOwner = true;
#endif

// Generous bound for what must happen, so a slow machine (or Wine) cannot fail a correct mutex.
constexpr DWORD kMustHappenMilliseconds = 20000;

// The system's (or the stand-ins') mutex calls.
class KernelStyleMutex {
public:
    explicit KernelStyleMutex(BOOL initialOwner)
        : m_handle(CreateMutexW(nullptr, initialOwner, nullptr)) {}
    ~KernelStyleMutex() {
        if (m_handle != nullptr) {
            CloseHandle(m_handle);
        }
    }
    KernelStyleMutex(const KernelStyleMutex&) = delete;
    KernelStyleMutex& operator=(const KernelStyleMutex&) = delete;

    bool Made() const { return m_handle != nullptr; }
    DWORD Wait(DWORD milliseconds) { return WaitForSingleObject(m_handle, milliseconds); }
    bool Release() { return ReleaseMutex(m_handle) != FALSE; }

private:
    HANDLE m_handle;
};

// The process lock, its results told in the mutex calls' terms.
class ProcessLock {
public:
    explicit ProcessLock(BOOL initialOwner) : m_lock(Quillmark::Platform::NewLock()) {
        if (m_lock != nullptr && initialOwner) {
            Quillmark::Platform::TakeLock(m_lock, Quillmark::Platform::kWaitForever);
        }
    }
    ~ProcessLock() { Quillmark::Platform::DeleteLock(m_lock); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    bool Made() const { return m_lock != nullptr; }
    DWORD Wait(DWORD milliseconds) {
        switch (Quillmark::Platform::TakeLock(m_lock, milliseconds)) {
            case Quillmark::Platform::TakeResult::Taken:
                return WAIT_OBJECT_0;
            case Quillmark::Platform::TakeResult::TakenAbandoned:
                return WAIT_ABANDONED;
            case Quillmark::Platform::TakeResult::TimedOut:
                return WAIT_TIMEOUT;
        }
        return WAIT_FAILED;
    }
    bool Release() { return Quillmark::Platform::GiveBackLock(m_lock); }

private:
    Quillmark::Platform::LockObject* m_lock;
};

template <class Mutex>
DWORD WaitFromAnotherThread(Mutex& mutex, DWORD milliseconds) {
    // A thread that ends while owning the mutex would abandon it: give back what was won.
    return std::async(std::launch::async,
                      [&mutex, milliseconds] {
                          const DWORD result = mutex.Wait(milliseconds);
                          if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
                              mutex.Release();
                          }
                          return result;
                      })
        .get();
}

template <class Mutex>
bool ReleaseFromAnotherThread(Mutex& mutex) {
    return std::async(std::launch::async, [&mutex] { return mutex.Release(); }).get();
}

template <class Mutex>
class MutexTest : public testing::Test {};

using MutexKinds = testing::Types<KernelStyleMutex, ProcessLock>;
TYPED_TEST_SUITE(MutexTest, MutexKinds);

TYPED_TEST(MutexTest, OwnerTakesItRecursivelyAndMustReleaseAsOften) {
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0) << "a new mutex is free";

    EXPECT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitFromAnotherThread(mutex, 20), WAIT_TIMEOUT);

    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT) << "one level still held";
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0);
}

TYPED_TEST(MutexTest, InitialOwnerHoldsItFromTheStart) {
    TypeParam mutex(TRUE);
    ASSERT_TRUE(mutex.Made());
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0);
}

TYPED_TEST(MutexTest, OnlyTheOwnerCanReleaseIt) {
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    if (!kChecksReleaseByNonOwner) {
        GTEST_SKIP() << "every release here is one by a non-owner";
    }
    EXPECT_FALSE(mutex.Release()) << "nobody owns it";

    ASSERT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseFromAnotherThread(mutex));
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT) << "still ours";
    EXPECT_TRUE(mutex.Release());
    EXPECT_FALSE(mutex.Release()) << "released once too often";
}

TYPED_TEST(MutexTest, OwnerDeathAbandonsItToTheNextWaiter) {
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    std::thread owner([&mutex] {
        mutex.Wait(INFINITE);
        mutex.Wait(INFINITE);
    });
    owner.join();

    EXPECT_EQ(mutex.Wait(INFINITE), WAIT_ABANDONED);
    // Ours now, with a fresh recursion count of one.
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_TIMEOUT);
    EXPECT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex.Release());
    EXPECT_TRUE(mutex.Release());
    if (kChecksReleaseByNonOwner) {
        EXPECT_FALSE(mutex.Release()) << "the dead owner's levels were not dropped";
    }

    // Abandonment is reported once; afterwards it is an ordinary mutex again.
    EXPECT_EQ(WaitFromAnotherThread(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex.Release());
}

TYPED_TEST(MutexTest, AnOwnerEndedHoldingTwoMutexesAbandonsBoth) {
    TypeParam first(FALSE);
    TypeParam second(FALSE);
    ASSERT_TRUE(first.Made() && second.Made());
    std::thread owner([&] {
        first.Wait(INFINITE);
        second.Wait(INFINITE);
    });
    owner.join();

    // Bounded, so that a mutex the dead owner kept fails the test instead of hanging it.
    EXPECT_EQ(first.Wait(kMustHappenMilliseconds), WAIT_ABANDONED);
    EXPECT_EQ(WaitFromAnotherThread(second, kMustHappenMilliseconds), WAIT_ABANDONED);
    EXPECT_TRUE(first.Release());
    EXPECT_EQ(WaitFromAnotherThread(first, 0), WAIT_OBJECT_0);
}

// Runs body(thread index) on several threads released together, so their steps really overlap.
template <class Body>
void RunTogether(int threadCount, Body body) {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threadCount) {
            }
            body(t);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

TYPED_TEST(MutexTest, ManyThreadsTakingItInTurnNeverOverlap) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 400;
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    // Guarded by the mutex alone: lost updates or a second thread inside show a broken exclusion.
    long total = 0;
    int inside = 0;
    bool overlapped = false;
    std::atomic<int> failedCalls{0};
    RunTogether(kThreads, [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            if (mutex.Wait(INFINITE) != WAIT_OBJECT_0 || mutex.Wait(0) != WAIT_OBJECT_0) {
                ++failedCalls;
                continue;
            }
            if (++inside != 1) {
                overlapped = true;
            }
            ++total;
            if ((round + t) % 16 == 0) {
                // Held past the waiters' spinning now and then, so that some of them sleep.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            --inside;
            if (!mutex.Release() || !mutex.Release()) {
                ++failedCalls;
            }
        }
    });
    EXPECT_EQ(failedCalls.load(), 0);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
}

// Two threads pass the mutex to each other, each time to a thread already waiting for it (mostly
// asleep: the holder keeps it past any spinning), so every hand-over needs a wake-up that works.
TYPED_TEST(MutexTest, HandsOverToAWaiterInBothDirections) {
    constexpr int kHandOvers = 100;
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    // Turns so far in which the mutex was taken; a thread waits for its turn only once the other
    // holds the mutex, so that it cannot simply take it back after giving it away.
    std::atomic<int> taken{0};
    std::atomic<int> waiting{-1};
    std::atomic<int> wrong{0};
    int step = 0;  // guarded by the mutex
    auto until = [&wrong](auto condition) {
        while (!condition() && wrong.load() == 0) {
            std::this_thread::yield();
        }
    };
    ASSERT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
    auto passOn = [&](int self, bool holdsAtStart) {
        bool holding = holdsAtStart;
        for (int turn = self; turn < kHandOvers; turn += 2) {
            if (!holding) {
                until([&] { return taken.load() >= turn; });
                waiting.store(self);
                if (mutex.Wait(kMustHappenMilliseconds) != WAIT_OBJECT_0) {
                    ++wrong;
                    return;
                }
            }
            taken.store(turn + 1);
            if (step != turn) {
                ++wrong;
            }
            ++step;
            if (turn + 1 < kHandOvers) {
                until([&] { return waiting.load() == 1 - self; });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                waiting.store(-1);
            }
            if (!mutex.Release()) {
                ++wrong;
            }
            holding = false;
        }
    };
    std::thread other([&] { passOn(1, false); });
    passOn(0, true);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(step, kHandOvers);
}

TYPED_TEST(MutexTest, WaitingAndWakingKeepErrno) {
    TypeParam mutex(FALSE);
    ASSERT_TRUE(mutex.Made());
    ASSERT_EQ(mutex.Wait(INFINITE), WAIT_OBJECT_0);
    std::atomic<bool> started{false};
    auto waiter = std::async(std::launch::async, [&] {
        errno = EDOM;
        started = true;
        const DWORD result = mutex.Wait(INFINITE);
        const int seen = errno;
        mutex.Release();
        return result == WAIT_OBJECT_0 && seen == EDOM;
    });
    while (!started) {
        std::this_thread::yield();
    }
    // Long enough for the waiter to have gone to sleep, so that the release has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    errno = ERANGE;
    EXPECT_TRUE(mutex.Release());
    EXPECT_EQ(errno, ERANGE);
    EXPECT_TRUE(waiter.get());
}

TEST(InterlockedTest, IncrementsAndDecrementsReturnDistinctNewValuesUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kSteps = 100000;
    LONG volatile counter = 0;

    std::vector<std::vector<LONG>> seen(kThreads, std::vector<LONG>(kSteps));
    RunTogether(kThreads, [&](int t) {
        for (LONG& value : seen[t]) {
            value = InterlockedIncrement(&counter);
        }
    });
    // Every value from 1 to the total was handed out exactly once: none lost, none repeated.
    std::vector<LONG> all;
    for (const std::vector<LONG>& values : seen) {
        all.insert(all.end(), values.begin(), values.end());
    }
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i], static_cast<LONG>(i + 1));
    }

    std::atomic<int> zeros{0};
    RunTogether(kThreads, [&](int) {
        for (int i = 0; i < kSteps; ++i) {
            if (InterlockedDecrement(&counter) == 0) {
                ++zeros;
            }
        }
    });
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), -1);
}

}  // namespace
