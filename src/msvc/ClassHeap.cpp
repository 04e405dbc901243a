// The logger's own allocation: every logger is allocated and freed by the C runtime this module
// links, whatever the host links, so that whichever side frees it frees it into the heap it came
// from. Through the global operators, so that a test that replaces them sees these too.

#include <new>

#include "penhold/Penhold.h"

namespace Quillmark {

void* CLogger::operator new(std::size_t size) noexcept {
    return ::operator new(size, std::nothrow);
}

void* CLogger::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

void* CLogger::operator new[](std::size_t size) noexcept {
    return ::operator new[](size, std::nothrow);
}

void* CLogger::operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new[](size, std::nothrow);
}

void CLogger::operator delete(void* block) noexcept { ::operator delete(block); }

void CLogger::operator delete[](void* block) noexcept { ::operator delete[](block); }

void* CLogger::operator new(std::size_t, void* place) noexcept { return place; }

void* CLogger::operator new[](std::size_t, void* place) noexcept { return place; }

void CLogger::operator delete(void*, void*) noexcept {}

void CLogger::operator delete[](void*, void*) noexcept {}

void CLogger::operator delete(void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}

void CLogger::operator delete[](void* block, const std::nothrow_t&) noexcept {
    ::operator delete[](block);
}

}  // namespace Quillmark
