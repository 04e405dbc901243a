#pragma once
// The global allocator of the executable that links this, able to refuse one chosen allocation or
// every non-throwing one. Refusals follow the language's rules: the throwing forms throw
// std::bad_alloc, the non-throwing forms return null.

namespace PenholdTest::FailingAllocator {

// Refuses the allocation that comes `count` allocations from now (1 = the next one), once.
void FailAllocation(long count);
// Refuses every non-throwing allocation until disarmed.
void FailNonThrowingAllocations();
void Disarm();

// Since the last arming: how many allocations were refused, and how many of those were
// non-throwing ones.
long RefusedCount();
long RefusedNonThrowingCount();

}  // namespace PenholdTest::FailingAllocator
