// The Windows process lock where only Windows can test it: owners killed outright, thread ids
// that Windows hands on, and the last error.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "platform/Lock.h"
#include "platform/Win32WordWait.h"

namespace {

using Quillmark::Platform::DeleteLock;
using Quillmark::Platform::GiveBackLock;
using Quillmark::Platform::kWaitForever;
using Quillmark::Platform::LockObject;
using Quillmark::Platform::NewLock;
using Quillmark::Platform::TakeLock;
using Quillmark::Platform::TakeResult;

constexpr DWORD kMustHappenMilliseconds = 20000;

class Lock {
public:
    Lock() : object(NewLock()) {}
    ~Lock() { DeleteLock(object); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    LockObject* object;
};

// Takes the locks (the first one twice), says so, and waits to be killed.
struct DoomedOwner {
    std::vector<LockObject*> locks;
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    static DWORD WINAPI Run(void* context) {
        DoomedOwner* const self = static_cast<DoomedOwner*>(context);
        TakeLock(self->locks.front(), kWaitForever);
        for (LockObject* lock : self->locks) {
            TakeLock(lock, kWaitForever);
        }
        SetEvent(self->holding);
        Sleep(INFINITE);
        return 0;
    }
};

// Starts an owner, lets it take the locks and kills it; returns the dead thread's id.
DWORD KillOwnerOf(const std::vector<LockObject*>& locks) {
    DoomedOwner owner;
    owner.locks = locks;
    DWORD id = 0;
    const HANDLE thread = CreateThread(nullptr, 0, &DoomedOwner::Run, &owner, 0, &id);
    EXPECT_NE(thread, nullptr);
    if (thread != nullptr) {
        EXPECT_EQ(WaitForSingleObject(owner.holding, kMustHappenMilliseconds), WAIT_OBJECT_0);
        TerminateThread(thread, 1);
        WaitForSingleObject(thread, kMustHappenMilliseconds);
        CloseHandle(thread);
    }
    CloseHandle(owner.holding);
    return id;
}

TakeResult TakeFromAnotherThread(LockObject* lock, DWORD milliseconds) {
    return std::async(std::launch::async,
                      [lock, milliseconds] {
                          const TakeResult result = TakeLock(lock, milliseconds);
                          if (result != TakeResult::TimedOut) {
                              GiveBackLock(lock);
                          }
                          return result;
                      })
        .get();
}

TEST(LockWin32Test, LocksOfAKilledOwnerPassToTheirNextWaiters) {
    Lock first;
    Lock second;
    ASSERT_NE(first.object, nullptr);
    ASSERT_NE(second.object, nullptr);
    KillOwnerOf({first.object, second.object});

    // A waiter already asleep when the owner died, and one that comes later.
    EXPECT_EQ(TakeLock(first.object, kMustHappenMilliseconds), TakeResult::TakenAbandoned);
    EXPECT_EQ(TakeFromAnotherThread(second.object, kMustHappenMilliseconds),
              TakeResult::TakenAbandoned);
    // The killed owner's two levels went with it.
    EXPECT_EQ(TakeFromAnotherThread(first.object, 0), TakeResult::TimedOut);
    EXPECT_TRUE(GiveBackLock(first.object));
    EXPECT_EQ(TakeFromAnotherThread(first.object, 0), TakeResult::Taken);
    EXPECT_EQ(TakeLock(second.object, 0), TakeResult::Taken);
    EXPECT_TRUE(GiveBackLock(second.object));
}

TEST(LockWin32Test, ADeadOwnersIdGoesToNoNewThreadWhileItsLockIsHeld) {
    Lock lock;
    ASSERT_NE(lock.object, nullptr);
    const DWORD deadOwner = KillOwnerOf({lock.object});
    ASSERT_NE(deadOwner, 0u);

    // Windows hands out ids of ended threads again soon. A new thread with the dead owner's id
    // would pass for the owner: it would take the lock as a second level and never free it.
    std::set<DWORD> laterIds;
    for (int i = 0; i < 64; ++i) {
        std::thread([&laterIds] { laterIds.insert(GetCurrentThreadId()); }).join();
        std::thread([&lock] {
            // The same check a logging thread makes; it must never find the lock its own.
            if (TakeLock(lock.object, 0) != TakeResult::TimedOut) {
                GiveBackLock(lock.object);
            }
        }).join();
    }
    EXPECT_EQ(laterIds.count(deadOwner), 0u);
    // Whichever thread took the lock over gave it back: it is free again.
    EXPECT_EQ(TakeLock(lock.object, 0), TakeResult::Taken);
    EXPECT_TRUE(GiveBackLock(lock.object));
}

long FreeTlsSlots() {
    std::vector<DWORD> taken;
    for (DWORD slot = TlsAlloc(); slot != TLS_OUT_OF_INDEXES; slot = TlsAlloc()) {
        taken.push_back(slot);
    }
    for (const DWORD slot : taken) {
        TlsFree(slot);
    }
    return static_cast<long>(taken.size());
}

// What a module's teardown does: the records' slot goes back to the process (else each unload of
// a plugin host's Penhold.dll would keep one, of some thousand), and locks taken afterwards make
// their records afresh, a killed owner still told apart.
TEST(LockWin32Test, ReleasedRecordsGiveBackTheirSlotAndAreMadeAfresh) {
    Lock lock;
    ASSERT_EQ(TakeLock(lock.object, kWaitForever), TakeResult::Taken);
    ASSERT_TRUE(GiveBackLock(lock.object));
    ASSERT_EQ(TakeFromAnotherThread(lock.object, kWaitForever), TakeResult::Taken);
    const long before = FreeTlsSlots();
    Quillmark::Platform::ReleaseThreadRecords();
    EXPECT_EQ(FreeTlsSlots(), before + 1);

    Lock again;
    KillOwnerOf({again.object});
    EXPECT_EQ(TakeFromAnotherThread(again.object, kMustHappenMilliseconds),
              TakeResult::TakenAbandoned);
    EXPECT_EQ(FreeTlsSlots(), before);
}

TEST(LockWin32Test, TakingWaitingAndWakingKeepTheLastError) {
    Lock lock;
    ASSERT_NE(lock.object, nullptr);
    // A thread's first take makes its record: handles, a slot, a list.
    const bool firstTakeKept = std::async(std::launch::async, [&lock] {
                                   SetLastError(4321);
                                   TakeLock(lock.object, kWaitForever);
                                   GiveBackLock(lock.object);
                                   return GetLastError() == 4321;
                               }).get();
    EXPECT_TRUE(firstTakeKept);

    ASSERT_EQ(TakeLock(lock.object, kWaitForever), TakeResult::Taken);
    std::atomic<bool> started{false};
    auto waiter = std::async(std::launch::async, [&] {
        SetLastError(1234);
        started = true;
        const TakeResult result = TakeLock(lock.object, kWaitForever);
        const DWORD seen = GetLastError();
        GiveBackLock(lock.object);
        return result == TakeResult::Taken && seen == 1234;
    });
    while (!started) {
        std::this_thread::yield();
    }
    // Long enough for the waiter to be asleep, so that the give-back has to wake it.
    Sleep(20);
    SetLastError(5678);
    EXPECT_TRUE(GiveBackLock(lock.object));
    EXPECT_EQ(GetLastError(), 5678u);
    EXPECT_TRUE(waiter.get());

    // A try that has to ask whether the owner still lives.
    ASSERT_EQ(TakeLock(lock.object, kWaitForever), TakeResult::Taken);
    const bool tryKept =
        std::async(std::launch::async, [&lock] {
            SetLastError(2468);
            return TakeLock(lock.object, 0) == TakeResult::TimedOut && GetLastError() == 2468;
        }).get();
    EXPECT_TRUE(tryKept);
    EXPECT_TRUE(GiveBackLock(lock.object));
}

// This suite also runs built as Windows 7 runs the locks; make sure each build takes its path.
TEST(LockWin32Test, WaitersSleepOnTheWordWhereTheSystemCanElseOnAnEvent) {
#if defined(PENHOLD_WITHOUT_ADDRESS_WAITS)
    EXPECT_FALSE(Quillmark::Platform::SleepsOnAddresses());
#else
    // Wine, and Windows from 8 on.
    EXPECT_TRUE(Quillmark::Platform::SleepsOnAddresses());
#endif
}

}  // namespace
