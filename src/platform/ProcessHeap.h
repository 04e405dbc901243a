#pragma once
// The process heap (Windows): the heap of every MSVC runtime since Visual Studio 2012 and of
// ucrtbase, and so the one place where a host's allocations and the module's meet.

#include <cstddef>

namespace Quillmark::Platform {

// Null when there is no memory. A zero-byte request still gives a block of its own.
void* AllocateOnProcessHeap(std::size_t size) noexcept;
// Null is ignored.
void FreeOnProcessHeap(void* block) noexcept;

}  // namespace Quillmark::Platform
