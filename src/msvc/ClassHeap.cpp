// The logger's own allocation: every logger lives on the process heap, the heap of every MSVC
// runtime since Visual Studio 2012 and of ucrtbase, so that a host's global operator new on it
// and the module's frees meet, whichever side allocates and whichever frees. Allocated through the
// system hooks, so that the fault tests can refuse a logger its memory.

#include <new>

#include "penhold/Penhold.h"
#include "platform/ProcessHeap.h"
#include "platform/SystemHooks.h"

namespace Quillmark {

namespace {

void* Allocate(std::size_t size) noexcept { return Platform::Hooks().allocateObject(size); }

void Free(void* block) noexcept { Platform::FreeOnProcessHeap(block); }

}  // namespace

void* CLogger::operator new(std::size_t size) noexcept { return Allocate(size); }

void* CLogger::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void* CLogger::operator new[](std::size_t size) noexcept { return Allocate(size); }

void* CLogger::operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}

void CLogger::operator delete(void* block) noexcept { Free(block); }

void CLogger::operator delete[](void* block) noexcept { Free(block); }

void* CLogger::operator new(std::size_t, void* place) noexcept { return place; }

void* CLogger::operator new[](std::size_t, void* place) noexcept { return place; }

void CLogger::operator delete(void*, void*) noexcept {}

void CLogger::operator delete[](void*, void*) noexcept {}

void CLogger::operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }

void CLogger::operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }

}  // namespace Quillmark
