#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

#include "foundation/Locker.h"
#include "penhold/ComPtr.h"

namespace {

using std::chrono::milliseconds;

// How long a thread that ought to be blocked is given to show that it is not. Never a reason
// for a pass: a correct lock keeps it blocked however long we look.
constexpr milliseconds kBlockedGrace{50};
// Generous bound for what must happen, so a slow machine (or Wine) cannot fail a correct lock.
constexpr milliseconds kMustHappen{20000};

// A second thread that takes the locker, records that it got it, and gives it back.
class Contender {
public:
    explicit Contender(CLocker& locker)
        : m_acquired(m_acquiredSignal.get_future()), m_thread([this, &locker] {
              locker.Lock();
              m_acquiredSignal.set_value();
              locker.Unlock();
          }) {}
    ~Contender() { m_thread.join(); }
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    bool AcquiredWithin(milliseconds wait) {
        return m_acquired.wait_for(wait) == std::future_status::ready;
    }

private:
    std::promise<void> m_acquiredSignal;
    std::future<void> m_acquired;
    std::thread m_thread;
};

// A thread that locks (count times) and ends without unlocking.
void AbandonFromAnotherThread(CLocker& locker, int count) {
    std::thread owner([&locker, count] {
        for (int i = 0; i < count; ++i) {
            locker.Lock();
        }
    });
    owner.join();
}

TEST(LockerTest, NewLockerIsValidAndStartsUncounted) {
    CComPtr<CLocker> locker(new CLocker);
    EXPECT_TRUE(locker->IsValid());
    EXPECT_EQ(locker->AddRef(), 2u);
    EXPECT_EQ(locker->Release(), 1u);
}

TEST(LockerTest, OwnerMayLockAgainAndOthersWaitForEveryUnlock) {
    CLocker locker;
    locker.Lock();
    locker.Lock();  // re-entrant: returns at once for the owner

    Contender other(locker);
    EXPECT_FALSE(other.AcquiredWithin(kBlockedGrace));
    locker.Unlock();
    EXPECT_FALSE(other.AcquiredWithin(kBlockedGrace)) << "free after one of two unlocks";
    locker.Unlock();
    EXPECT_TRUE(other.AcquiredWithin(kMustHappen));
}

TEST(LockerTest, AbandonedLockPassesToTheNextCaller) {
    CLocker locker;
    AbandonFromAnotherThread(locker, 2);

    locker.Lock();  // would hang if the dead owner still held it
    {
        // Ours now: another thread has to wait for us.
        Contender other(locker);
        EXPECT_FALSE(other.AcquiredWithin(kBlockedGrace));
        // The dead owner's two levels are gone: one unlock of ours frees it.
        locker.Unlock();
        EXPECT_TRUE(other.AcquiredWithin(kMustHappen));
    }

    // Back to normal for everyone, re-entrance included.
    locker.Lock();
    locker.Lock();
    {
        Contender other(locker);
        EXPECT_FALSE(other.AcquiredWithin(kBlockedGrace));
        locker.Unlock();
        locker.Unlock();
        EXPECT_TRUE(other.AcquiredWithin(kMustHappen));
    }
}

TEST(LockerTest, ScopeGivesTheLockBackWhenAnExceptionLeaves) {
    CLocker locker;
    bool caught = false;
    try {
        CLockerScope outer(&locker);
        CLockerScope inner(&locker);
        throw std::runtime_error("leaves the guarded region");
    } catch (const std::runtime_error&) {
        caught = true;
    }
    ASSERT_TRUE(caught);

    Contender other(locker);
    if (!other.AcquiredWithin(kMustHappen)) {
        ADD_FAILURE() << "the scopes kept the lock";
        // Let the contender finish so the test can end.
        locker.Unlock();
        locker.Unlock();
    }
}

TEST(LockerTest, ScopeHoldsTheLockUntilItEnds) {
    CLocker locker;
    std::optional<CLockerScope> scope;
    scope.emplace(&locker);
    Contender other(locker);
    EXPECT_FALSE(other.AcquiredWithin(kBlockedGrace));
    scope.reset();
    EXPECT_TRUE(other.AcquiredWithin(kMustHappen));
}

}  // namespace
