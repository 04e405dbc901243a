/*
 * Replaces every global operator new and delete of the linking executable with one allocator that
 * can be told to refuse allocations. Each new form goes through Allocate, which first asks Refuses
 * whether to fail, then over-allocates with malloc and hides malloc's pointer just before the
 * aligned block. Each delete form hands the block to Free, which frees that hidden pointer. Both
 * arming calls run Disarm before setting their mode, so the refusal counts run from the last
 * arming.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace PenholdTest::FailingAllocator {

namespace {

// Constant-initialised: static constructors of other files may allocate before this file's run.
std::atomic<long> g_countdown{0};
// Set by FailNonThrowingAllocations and read on every allocation, but it only refuses the nothrow
// forms.
std::atomic<bool> g_failNonThrowing{false};
std::atomic<long> g_refused{0};
std::atomic<long> g_refusedNonThrowing{0};

// The countdown drops by one through a compare-exchange loop, which reloads `left` when another
// thread got in first, and it stops at zero. The allocation that saw 1 before its decrement is
// refused. With FailAllocation(3), the next calls see 3, 2 and 1, so the third is refused and
// later ones see 0 and pass. Every allocation ticks the countdown, even a nothrow one already
// refused by the flag.
bool Refuses(bool nonThrowing) {
    bool refuse = nonThrowing && g_failNonThrowing.load();
    long left = g_countdown.load();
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
    if (alignment < alignof(std::max_align_t)) {
        alignment = alignof(std::max_align_t);
    }
    // The extra alignment + sizeof(void*) bytes cover the hidden pointer slot and the worst-case
    // rounding.
    void* const raw = std::malloc(size + alignment + sizeof(void*));
    if (raw == nullptr) {
        return nullptr;
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    // Rounds up to a multiple of the alignment; the mask needs a power of two. Example with 8-byte
    // pointers and alignment 16: raw 0x1000 gives start 0x1008 and aligned 0x1010, and raw is
    // stored at 0x1008.
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    // A refusal and a malloc failure both reach the caller as std::bad_alloc.
    void* const block = Allocate(size, alignment, false);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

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

void Disarm() {
    g_countdown = 0;
    g_failNonThrowing = false;
    g_refused = 0;
    g_refusedNonThrowing = 0;
}

long RefusedCount() { return g_refused.load(); }

long RefusedNonThrowingCount() { return g_refusedNonThrowing.load(); }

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

// Sized, aligned and nothrow deletes all free the same way and ignore their extra arguments,
// because the hidden pointer is all Free needs.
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
