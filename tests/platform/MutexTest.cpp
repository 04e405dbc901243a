// The kernel-style mutex calls. On Windows these are the system's own, so the same expectations
// check the stand-ins against the real thing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/Interlocked.h"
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

DWORD WaitFromAnotherThread(HANDLE mutex, DWORD milliseconds) {
    // A thread that ends while owning the mutex would abandon it: give back what was won.
    return std::async(std::launch::async,
                      [mutex, milliseconds] {
                          const DWORD result = WaitForSingleObject(mutex, milliseconds);
                          if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
                              ReleaseMutex(mutex);
                          }
                          return result;
                      })
        .get();
}

BOOL ReleaseFromAnotherThread(HANDLE mutex) {
    return std::async(std::launch::async, [mutex] { return ReleaseMutex(mutex); }).get();
}

class Mutex {
public:
    explicit Mutex(BOOL initialOwner = FALSE)
        : handle(CreateMutexW(nullptr, initialOwner, nullptr)) {}
    ~Mutex() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    HANDLE handle;
};

TEST(MutexTest, OwnerTakesItRecursivelyAndMustReleaseAsOften) {
    Mutex mutex;
    ASSERT_NE(mutex.handle, nullptr);
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_OBJECT_0) << "a new mutex is free";

    EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 20), WAIT_TIMEOUT);

    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_TIMEOUT) << "one level still held";
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_OBJECT_0);
}

TEST(MutexTest, InitialOwnerHoldsItFromTheStart) {
    Mutex mutex(TRUE);
    ASSERT_NE(mutex.handle, nullptr);
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_OBJECT_0);
}

TEST(MutexTest, OnlyTheOwnerCanReleaseIt) {
    Mutex mutex;
    ASSERT_NE(mutex.handle, nullptr);
    if (!kChecksReleaseByNonOwner) {
        GTEST_SKIP() << "every release here is one by a non-owner";
    }
    EXPECT_FALSE(ReleaseMutex(mutex.handle)) << "nobody owns it";

    ASSERT_EQ(WaitForSingleObject(mutex.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseFromAnotherThread(mutex.handle));
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_TIMEOUT) << "still ours";
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    EXPECT_FALSE(ReleaseMutex(mutex.handle)) << "released once too often";
}

TEST(MutexTest, OwnerDeathAbandonsItToTheNextWaiter) {
    Mutex mutex;
    ASSERT_NE(mutex.handle, nullptr);
    std::thread owner([&mutex] {
        WaitForSingleObject(mutex.handle, INFINITE);
        WaitForSingleObject(mutex.handle, INFINITE);
    });
    owner.join();

    EXPECT_EQ(WaitForSingleObject(mutex.handle, INFINITE), WAIT_ABANDONED);
    // Ours now, with a fresh recursion count of one.
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
    if (kChecksReleaseByNonOwner) {
        EXPECT_FALSE(ReleaseMutex(mutex.handle)) << "the dead owner's levels were not dropped";
    }

    // Abandonment is reported once; afterwards it is an ordinary mutex again.
    EXPECT_EQ(WaitFromAnotherThread(mutex.handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.handle));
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
