/*
 * Replaces every global new and delete form with a malloc-backed allocator that checks shared
 * atomic arming state before each request. Refuses decides from three switches: a one-shot
 * countdown, a flag for the non-throwing forms and a flag for every form. Each arming call first
 * disarms, so switches never add up across armings, and Disarm also zeroes the refusal counters.
 * The throwing forms turn a refusal into std::bad_alloc and the others into null.
 * RefuseEachAllocationInTurn drives the sweep, reading the counters after each run before
 * disarming.
 */
#include "support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "support/RegistryLockProbe.h"

namespace PenholdTest::FailingAllocator {

namespace {

// Constant-initialised: static constructors of other files may allocate before this file's run.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_failNonThrowing{false};
std::atomic<bool> g_failEvery{false};
// Disarm never resets this one, so it counts from process start.
std::atomic<long> g_allocations{0};
std::atomic<long> g_refused{0};
std::atomic<long> g_refusedNonThrowing{0};

// Counts the request, then takes one step off the countdown; a call refuses if a flag applies or
// if it found the countdown at 1. With FailAllocation(2) the first call moves 2 to 1 and passes,
// the second moves 1 to 0 and is refused, and later calls find 0 and leave it.
bool Refuses(bool nonThrowing) {
    ++g_allocations;
    bool refuse = g_failEvery.load() || (nonThrowing && g_failNonThrowing.load());
    long left = g_countdown.load();
    // On a lost race compare_exchange_weak reloads left, so each thread retries against the fresh
    // value and exactly one thread sees 1.
    while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
    }
    refuse = refuse || left == 1;
    if (refuse) {
        ++g_refused;
        if (nonThrowing) {
            ++g_refusedNonThrowing;
        }
    }
    return refuse;
}

// Over-allocates and keeps malloc's pointer just before the aligned block, so every form frees
// with free() alike and no platform's aligned allocation call is needed.
void* Allocate(std::size_t size, std::size_t alignment, bool nonThrowing) {
    if (Refuses(nonThrowing)) {
        return nullptr;
    }
    // The default forms pass 0, which this raises to malloc's own alignment.
    if (alignment < alignof(std::max_align_t)) {
        alignment = alignof(std::max_align_t);
    }
    // Room for rounding up by up to alignment bytes plus one pointer slot. With raw at 0x1000,
    // alignment 16 and 8-byte pointers: start 0x1008, aligned 0x1010.
    void* const raw = std::malloc(size + alignment + sizeof(void*));
    if (raw == nullptr) {
        return nullptr;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Valid alignments are powers of two, so the mask rounds start up to the next multiple.
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    // Starting from raw plus one pointer keeps this slot inside the malloc block, below the
    // aligned address.
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    void* const block = Allocate(size, alignment, false);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// Reads the slot Allocate wrote; null is ignored as every delete form requires.
void Free(void* block) noexcept {
    if (block != nullptr) {
        std::free(static_cast<void**>(block)[-1]);
    }
}

}  // namespace

void FailAllocation(long count) {
    Disarm();
    g_countdown = count;
}

void FailNonThrowingAllocations() {
    Disarm();
    g_failNonThrowing = true;
}

void FailEveryAllocation() {
    Disarm();
    g_failEvery = true;
}

void Arm(long n) {
    if (n == 0) {
        FailNonThrowingAllocations();
    } else {
        FailAllocation(n);
    }
}

void Disarm() {
    g_countdown = 0;
    g_failNonThrowing = false;
    g_failEvery = false;
    g_refused = 0;
    g_refusedNonThrowing = 0;
}

// Nothing is allocated here; another allocator shares the arming and the counters this way.
bool RefusesNonThrowingAllocation() { return Refuses(true); }

long RefusedCount() { return g_refused.load(); }

long RefusedNonThrowingCount() { return g_refusedNonThrowing.load(); }

long AllocationCount() { return g_allocations.load(); }

long RefuseEachAllocationInTurn(const std::function<void(long)>& call,
                                const std::function<void(bool)>& check, long limit,
                                bool nonThrowingFirst) {
    long refusedRuns = 0;
    for (long n = nonThrowingFirst ? 0 : 1;; ++n) {
        if (n >= limit) {
            ADD_FAILURE() << "the call kept allocating";
            break;
        }
        bool threw = false;
        try {
            call(n);
        } catch (...) {
            threw = true;
        }
        // Read before Disarm, which zeroes the count.
        const bool refused = RefusedCount() > 0;
        // Disarmed before check runs, so its own allocations and the test framework's are never
        // refused.
        Disarm();
        SCOPED_TRACE(n == 0 ? std::string("every non-throwing allocation refused")
                            : "allocation " + std::to_string(n) +
                                  (refused ? " refused" : " not reached"));
        EXPECT_FALSE(threw) << "the call threw";
        if (threw) {
            break;
        }
        check(refused);
        RequireRegistryLockFree();
        // The n = 0 run refuses every non-throwing allocation and is not counted.
        refusedRuns += n > 0 && refused ? 1 : 0;
        // A run with n > 0 that refused nothing means the call makes fewer than n allocations, so
        // the sweep is done.
        if (::testing::Test::HasFatalFailure() || (n > 0 && !refused)) {
            break;
        }
    }
    std::printf("[ figures  ] %ld allocations refused in turn\n", refusedRuns);
    EXPECT_GT(refusedRuns, 0) << "no allocation was refused: the sweep showed nothing";
    return refusedRuns;
}

}  // namespace PenholdTest::FailingAllocator

using PenholdTest::FailingAllocator::Allocate;
using PenholdTest::FailingAllocator::AllocateOrThrow;
using PenholdTest::FailingAllocator::Free;

// Every replaceable form, so no sanitizer runtime or C++ library supplies a mismatched partner.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment), true);
}

void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}
