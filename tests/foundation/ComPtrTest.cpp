/*
 * Checks CComPtr against Probe objects: each test reads the object's reference count through
 * RefCount and counts destructor runs through the atomic counter each Probe is given. A new Probe
 * starts at zero references, so a holder's count equals the number of live CComPtr holders. The
 * assignment tests nest one Probe in another's child member to check that a new reference is taken
 * before the old one is released.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "Probe.h"
#include "penhold/ComPtr.h"
#include "support/ReferenceCount.h"

using PenholdTest::Probe;
using PenholdTest::RefCount;

namespace {

TEST(ComPtrTest, EachHolderAddsOneReferenceAndGivesItBack) {
    std::atomic<int> destroyed{0};
    Probe* probe = new Probe(&destroyed);
    {
        // Taking a raw pointer adds the first reference, so the count goes from zero to 1.
        CComPtr<Probe> first(probe);
        EXPECT_EQ(RefCount(probe), 1u);
        {
            CComPtr<Probe> second(first);
            EXPECT_EQ(RefCount(probe), 2u);
            EXPECT_EQ(second.p, probe);
            // The conversion to a raw pointer gives the held address without touching the count.
            EXPECT_EQ(static_cast<Probe*>(second), probe);
            EXPECT_EQ(second->child.p, nullptr);
        }
        EXPECT_EQ(RefCount(probe), 1u);
        EXPECT_EQ(destroyed.load(), 0);
    }
    // Leaving the outer scope drops the last reference, so the probe's destructor runs exactly
    // once.
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComPtrTest, NullHoldsNothing) {
    CComPtr<Probe> empty;
    EXPECT_TRUE(!empty);
    EXPECT_EQ(static_cast<Probe*>(empty), nullptr);
    // A holder built from nullptr, or copied from an empty one, adds no reference and holds
    // nothing.
    CComPtr<Probe> fromNull(nullptr);
    EXPECT_TRUE(!fromNull);
    CComPtr<Probe> copyOfNull(empty);
    EXPECT_TRUE(!copyOfNull);

    std::atomic<int> destroyed{0};
    CComPtr<Probe> held(new Probe(&destroyed));
    EXPECT_FALSE(!held);
    // Copying an empty holder over the only reference releases it, which destroys the probe at
    // once.
    held = empty;
    EXPECT_TRUE(!held);
    EXPECT_EQ(destroyed.load(), 1);
}

TEST(ComPtrTest, AssigningWhatIsHeldChangesNothing) {
    std::atomic<int> destroyed{0};
    CComPtr<Probe> held(new Probe(&destroyed));
    const CComPtr<Probe>& same = held;
    // Self-assignment through a reference must keep the count at 1; a release before the add would
    // destroy the object.
    held = same;
    EXPECT_EQ(RefCount(held), 1u);
    held = held.p;
    EXPECT_EQ(RefCount(held), 1u);
    EXPECT_EQ(destroyed.load(), 0);

    // Another holder of the same object is not the same smart pointer, but still no change.
    CComPtr<Probe> other(held);
    // Two distinct holders of one object: the count stays at 2, one per holder.
    held = other;
    EXPECT_EQ(RefCount(held), 2u);
}

TEST(ComPtrTest, AssignmentMovesTheReferenceFromOldToNew) {
    std::atomic<int> firstDestroyed{0};
    std::atomic<int> secondDestroyed{0};
    Probe* second = new Probe(&secondDestroyed);
    // keepSecond holds the second probe's first reference, so the count reads 2 once held also
    // takes it.
    CComPtr<Probe> keepSecond(second);

    CComPtr<Probe> held(new Probe(&firstDestroyed));
    held = second;
    EXPECT_EQ(firstDestroyed.load(), 1);
    EXPECT_EQ(held.p, second);
    EXPECT_EQ(RefCount(second), 2u);
}

// The new object's only reference is held by the object being replaced: releasing the old one
// first would destroy the new one before it could be taken.
TEST(ComPtrTest, AssignmentTakesTheNewReferenceBeforeReleasingTheOld) {
    std::atomic<int> parentDestroyed{0};
    std::atomic<int> childDestroyed{0};

    {
        CComPtr<Probe> held(new Probe(&parentDestroyed));
        Probe* child = new Probe(&childDestroyed);
        // The child's only reference now sits in the parent, which held keeps alive.
        held->child = child;
        held = child;  // from a raw pointer
        EXPECT_EQ(parentDestroyed.load(), 1);
        EXPECT_EQ(childDestroyed.load(), 0);
        EXPECT_EQ(held.p, child);
        // The parent is gone, and held is now the child's single owner.
        EXPECT_EQ(RefCount(held), 1u);
    }
    EXPECT_EQ(childDestroyed.load(), 1);

    parentDestroyed = 0;
    childDestroyed = 0;
    {
        CComPtr<Probe> held(new Probe(&parentDestroyed));
        Probe* child = new Probe(&childDestroyed);
        held->child = child;
        // The source expression lives inside the parent that the assignment releases, so the child
        // must be referenced before the parent is destroyed.
        held = held->child;  // from the very smart pointer that dies with the old object
        EXPECT_EQ(parentDestroyed.load(), 1);
        EXPECT_EQ(childDestroyed.load(), 0);
        EXPECT_EQ(held.p, child);
        EXPECT_EQ(RefCount(held), 1u);
    }
    EXPECT_EQ(childDestroyed.load(), 1);
}

}  // namespace
