/*
 * Allocates and frees blocks on the process heap.
 */
#include "platform/ProcessHeap.h"
#include "platform/WinTypes.h"

namespace Quillmark::Platform {

void* AllocateOnProcessHeap(std::size_t size) noexcept {
    // Zero becomes one byte; failure returns null, not an exception.
    return HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
}

void FreeOnProcessHeap(void* block) noexcept {
    if (block != nullptr) {
        HeapFree(GetProcessHeap(), 0, block);
    }
}

}  // namespace Quillmark::Platform
