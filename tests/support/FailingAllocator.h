#pragma once
// The global allocator of the executable that links this, able to refuse one chosen allocation,
// every non-throwing one or every one. Refusals follow the language's rules: the throwing forms
// throw std::bad_alloc, the non-throwing forms return null. Also the sweep that refuses each
// allocation of a call in turn.

#include <functional>

namespace PenholdTest::FailingAllocator {

// Refuses the allocation that comes `count` allocations from now (1 = the next one), once.
void FailAllocation(long count);
// Refuses every non-throwing allocation until disarmed.
void FailNonThrowingAllocations();
// Refuses every allocation until disarmed.
void FailEveryAllocation();
void Disarm();
// FailAllocation(n) for n > 0; FailNonThrowingAllocations() for n = 0.
void Arm(long n);

// For an allocator other than the global one (the loggers' own on Windows): counts one
// non-throwing allocation and says whether the arming refuses it.
bool RefusesNonThrowingAllocation();

// Since the last arming: how many allocations were refused, and how many of those were
// non-throwing ones.
long RefusedCount();
long RefusedNonThrowingCount();
// Every allocation asked for since the process began, refused or not.
long AllocationCount();

// Runs `call` with n = 1, 2, ...; `call` arms Arm(n) right before the library call, so the n-th
// allocation of that call is refused and its own set-up never is. With nonThrowingFirst, a run
// with n = 0 (every non-throwing allocation refused) comes first. Stops once a run goes through
// without reaching the refusal, and fails when the call still allocates after `limit` runs. After
// each run `check` is told whether an allocation was refused, and the registry lock must be free;
// the call must not throw. Gives how many runs had one allocation refused, and fails if none had.
long RefuseEachAllocationInTurn(const std::function<void(long)>& call,
                                const std::function<void(bool)>& check, long limit,
                                bool nonThrowingFirst = false);

}  // namespace PenholdTest::FailingAllocator
