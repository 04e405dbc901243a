/*
 * Checks CUnknown's reference counting through Probe, whose destructor bumps a per-object atomic
 * counter. A new object starts at zero references; AddRef and Release return the new count, and
 * the Release that reaches zero destroys the object through its most derived destructor.
 * QueryInterface answers only an exact match of IID_IUnknown and refuses a null out-pointer, while
 * GetUnknown hands out a counted pointer. Copying or assigning a Probe leaves each object's own
 * count alone, and a final test releases from several threads at once to show that destruction
 * happens exactly once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Probe.h"
#include "penhold/Unknown.h"
#include "platform/WinTypes.h"
#include "support/ReferenceCount.h"

using PenholdTest::Probe;
using PenholdTest::RefCount;

namespace {

TEST(UnknownTest, NewObjectStartsAtZeroAndTheLastReleaseDestroysIt) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    // The first AddRef returns 1, showing a fresh object holds no reference of its own.
    EXPECT_EQ(probe->AddRef(), 1u);
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(UnknownTest, TwoReferencesSurviveOneRelease) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    EXPECT_EQ(probe->AddRef(), 1u);
    EXPECT_EQ(probe->AddRef(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(UnknownTest, ReleaseThroughIUnknownRunsTheMostDerivedDestructor) {
    std::atomic<int> destroyed{0};
    // Deleting through the IUnknown base still reaches Probe's destructor, which the counter
    // shows.
    IUnknown* unknown = new Probe(&destroyed);
    unknown->AddRef();
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(UnknownTest, QueryInterfaceForIUnknownAddsAReference) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    probe->AddRef();
    void* out = nullptr;
    // A successful query writes the object's address and counts the handed-out reference, taking
    // the count from 1 to 2.
    EXPECT_EQ(probe->QueryInterface(IID_IUnknown, &out), S_OK);
    // Single inheritance: the interface pointer and the object are one address.
    EXPECT_EQ(out, static_cast<void*>(probe));
    EXPECT_EQ(out, static_cast<void*>(static_cast<IUnknown*>(probe)));
    EXPECT_EQ(RefCount(probe), 2u);
    // The queried reference is given back on its own before the test's first reference ends the
    // object.
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

// A comparison that skips any byte, or only looks at some bits of it, shows up here.
TEST(UnknownTest, QueryInterfaceRejectsAnIdentifierThatDiffersInAnyOneByte) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    probe->AddRef();
    // Sixteen bytes times three flips gives 48 altered identifiers, each tried separately.
    static_assert(sizeof(IID) == 16, "an interface identifier is 16 bytes");
    for (size_t index = 0; index < sizeof(IID); ++index) {
        // 0x01 alters only the lowest bit and 0x80 only the highest, so a check of just some bits
        // misses one of them; 0xFF alters every bit of the byte.
        for (const unsigned flip : {0x01u, 0x80u, 0xFFu}) {
            unsigned char bytes[sizeof(IID)];
            std::memcpy(bytes, &IID_IUnknown, sizeof(bytes));
            bytes[index] = static_cast<unsigned char>(bytes[index] ^ flip);
            IID other;
            std::memcpy(&other, bytes, sizeof(other));

            int sentinel = 0;
            // The out-pointer starts at a sentinel so the test can see that a refused query leaves
            // it untouched.
            void* out = &sentinel;
            EXPECT_EQ(probe->QueryInterface(other, &out), static_cast<HRESULT>(0x80004005u))
                << "byte " << index << " flipped by " << flip;
            EXPECT_EQ(out, static_cast<void*>(&sentinel)) << "byte " << index;
            EXPECT_EQ(RefCount(probe), 1u) << "byte " << index;
        }
    }
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

// A null out-pointer is refused before anything else, whatever the identifier.
TEST(UnknownTest, QueryInterfaceWithANullOutPointerGivesEPointerAndNoReference) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    probe->AddRef();
    IID other = IID_IUnknown;
    // Overwriting Data1 gives a second identifier, so the null check is tried with and without a
    // matching identifier.
    other.Data1 = 1;
    for (const IID* iid : {&IID_IUnknown, static_cast<const IID*>(&other)}) {
        // The refusal must add no reference, even when the identifier would otherwise be answered.
        EXPECT_EQ(probe->QueryInterface(*iid, nullptr), static_cast<HRESULT>(0x80004003u));
        EXPECT_EQ(RefCount(probe), 1u);
    }
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(UnknownTest, GetUnknownAddsAReferenceAndGivesTheObject) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    probe->AddRef();
    IUnknown* unknown = nullptr;
    // Like QueryInterface for IUnknown, GetUnknown adds a reference to what it hands out.
    EXPECT_EQ(probe->GetUnknown(&unknown), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(probe));
    EXPECT_EQ(RefCount(probe), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    // The reference it handed out keeps the object alive on its own.
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(unknown->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(UnknownTest, ACopyStartsWithNoReferences) {
    std::atomic<int> originalDestroyed{0};
    std::atomic<int> copyDestroyed{0};
    Probe* original = new Probe(&originalDestroyed);
    original->AddRef();
    original->AddRef();
    original->AddRef();

    // The copy gets its own counter, so its destruction is told apart from the original's.
    Probe* copy = new Probe(*original, &copyDestroyed);
    // The copy's first AddRef returns 1: the original's three references are not carried over, and
    // the original keeps its count of 3.
    EXPECT_EQ(copy->AddRef(), 1u);
    EXPECT_EQ(RefCount(original), 3u);
    EXPECT_EQ(copy->Release(), 0u);
    EXPECT_EQ(copyDestroyed.load(), 1);

    original->Release();
    original->Release();
    EXPECT_EQ(original->Release(), 0u);
    EXPECT_EQ(originalDestroyed.load(), 1);
}

// Carrying the source's count over would either free the target while its holders still use it
// (a source count below the target's) or keep it alive for ever (above): both directions are tried.
TEST(UnknownTest, AssignmentLeavesBothCountsAlone) {
    for (const int sourceReferences : {1, 5}) {
        std::atomic<int> targetDestroyed{0};
        std::atomic<int> sourceDestroyed{0};
        Probe* target = new Probe(&targetDestroyed);
        Probe* source = new Probe(&sourceDestroyed);
        target->AddRef();
        target->AddRef();
        for (int i = 0; i < sourceReferences; ++i) {
            source->AddRef();
        }

        *target = *source;
        EXPECT_EQ(RefCount(target), 2u);
        EXPECT_EQ(RefCount(source), static_cast<ULONG>(sourceReferences));

        EXPECT_EQ(target->Release(), 1u);
        EXPECT_EQ(targetDestroyed.load(), 0);
        EXPECT_EQ(target->Release(), 0u);
        EXPECT_EQ(targetDestroyed.load(), 1);
        for (int i = 0; i < sourceReferences; ++i) {
            source->Release();
        }
        EXPECT_EQ(sourceDestroyed.load(), 1);
    }
}

// Every thread adds its references before any is given up, then all release at once: exactly one
// Release may see zero, and the object is destroyed exactly once.
TEST(UnknownTest, ConcurrentReleasesDestroyExactlyOnce) {
    constexpr int kThreads = 4;
    constexpr int kPairsPerThread = 2000;
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    // Each of the four threads gets one reference up front, so the count is 4 before any thread
    // runs.
    for (int i = 0; i < kThreads; ++i) {
        probe->AddRef();
    }
    std::atomic<int> zeros{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Every thread spins until go is set, so all of them start their churn together.
            while (!go.load()) {
                std::this_thread::yield();
            }
            // Churn while every thread still holds its own reference.
            for (int i = 0; i < kPairsPerThread; ++i) {
                probe->AddRef();
                // Each AddRef and Release pair leaves the count at least 1, because the thread
                // still holds its own reference.
                probe->Release();
            }
            // Only the last of the four final releases can return 0; the zeros counter catches a
            // second one.
            if (probe->Release() == 0) {
                ++zeros;
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Both counts must be exactly 1: one Release saw zero, and the destructor ran once.
    EXPECT_EQ(zeros.load(), 1);
    EXPECT_EQ(destroyed.load(), 1);
}

}  // namespace
