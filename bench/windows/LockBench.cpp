// What the process lock costs on Windows (or under Wine), beside a critical section and a kernel
// mutex: a take and give-back nobody contends, a hand-over to a thread asleep waiting for it, and
// two and eight threads taking it in a tight loop. Medians of interleaved repetitions.
//
//   scripts/windows-bench.sh runs it after the line benchmark.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Timing.h"
#include "platform/Lock.h"

namespace {

using PenholdBench::Median;
using PenholdBench::Now;

using Quillmark::Platform::GiveBackLock;
using Quillmark::Platform::kWaitForever;
using Quillmark::Platform::LockObject;
using Quillmark::Platform::TakeLock;

struct Guard {
    std::function<void()> take;
    std::function<void()> giveBack;
};

// Nanoseconds per take + give-back on one thread.
double Uncontended(const Guard& guard, int64_t rounds) {
    const double start = Now();
    for (int64_t i = 0; i < rounds; ++i) {
        guard.take();
        guard.giveBack();
    }
    return (Now() - start) / static_cast<double>(rounds);
}

// Two threads pass the guard to each other, each time to a thread already asleep waiting for it
// (the holder keeps it 200 us, past any spinning). Nanoseconds from the give-back to the
// waiter's return with the guard, median of the hand-overs.
double HandOver(const Guard& guard, int rounds) {
    std::atomic<int> taken{0};
    std::atomic<int> waiting{-1};
    std::atomic<double> releasedAt{0};
    std::vector<double> latencies[2];
    auto spinFor = [](double nanoseconds) {
        const double until = Now() + nanoseconds;
        while (Now() < until) {
        }
    };
    auto player = [&](int self) {
        bool holding = self == 0;
        for (int turn = self; turn < rounds; turn += 2) {
            if (!holding) {
                while (taken.load() < turn) {
                    SwitchToThread();
                }
                waiting.store(self);
                guard.take();
                latencies[self].push_back(Now() - releasedAt.load());
            }
            taken.store(turn + 1);
            if (turn + 1 < rounds) {
                while (waiting.load() != 1 - self) {
                    SwitchToThread();
                }
                spinFor(200000);
                waiting.store(-1);
            }
            releasedAt.store(Now());
            guard.giveBack();
            holding = false;
        }
    };
    guard.take();
    std::thread other(player, 1);
    player(0);
    other.join();
    std::vector<double> all = latencies[0];
    all.insert(all.end(), latencies[1].begin(), latencies[1].end());
    return Median(all);
}

// Threads take the guard as fast as they can, with a few steps of work inside: nanoseconds per
// take, all threads together.
double Hammer(const Guard& guard, int64_t rounds, int threads) {
    volatile int64_t counter = 0;
    const int64_t each = rounds / threads;
    auto worker = [&] {
        for (int64_t i = 0; i < each; ++i) {
            guard.take();
            counter = counter + 1;
            guard.giveBack();
        }
    };
    const double start = Now();
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) {
        others.emplace_back(worker);
    }
    worker();
    for (std::thread& other : others) {
        other.join();
    }
    return (Now() - start) / static_cast<double>(each * threads);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    LockObject* lock = Quillmark::Platform::NewLock();
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (lock == nullptr || mutex == nullptr) {
        fprintf(stderr, "penhold_winlockbench: cannot make the locks\n");
        return 1;
    }
    struct Subject {
        const char* name;
        Guard guard;
        int64_t rounds;
        std::vector<double> uncontended;
        std::vector<double> handOver;
        std::vector<double> hammer;
        std::vector<double> hammer8;
    };
    std::vector<Subject> subjects = {
        {"process lock",
         {[lock] { TakeLock(lock, kWaitForever); }, [lock] { GiveBackLock(lock); }},
         1000000,
         {},
         {},
         {},
         {}},
        {"critical section",
         {[&section] { EnterCriticalSection(&section); },
          [&section] { LeaveCriticalSection(&section); }},
         1000000,
         {},
         {},
         {},
         {}},
        {"kernel mutex",
         {[mutex] { WaitForSingleObject(mutex, INFINITE); }, [mutex] { ReleaseMutex(mutex); }},
         2000,
         {},
         {},
         {},
         {}},
    };
    std::thread([] {}).join();
    for (int r = 0; r < repetitions; ++r) {
        for (Subject& subject : subjects) {
            subject.uncontended.push_back(Uncontended(subject.guard, subject.rounds));
            subject.handOver.push_back(HandOver(subject.guard, 100));
            subject.hammer.push_back(Hammer(subject.guard, subject.rounds / 5, 2));
            subject.hammer8.push_back(Hammer(subject.guard, subject.rounds / 5, 8));
        }
    }
    printf("\nMedian of %d interleaved run(s)\n%-18s %18s %24s %24s %24s\n", repetitions, "lock",
           "take+give-back ns", "hand-over to sleeper ns", "two threads, ns per take",
           "eight threads, ns per take");
    for (const Subject& subject : subjects) {
        printf("%-18s %18.1f %24.1f %24.1f %24.1f\n", subject.name, Median(subject.uncontended),
               Median(subject.handOver), Median(subject.hammer), Median(subject.hammer8));
    }
    CloseHandle(mutex);
    DeleteCriticalSection(&section);
    Quillmark::Platform::DeleteLock(lock);
    return 0;
}
