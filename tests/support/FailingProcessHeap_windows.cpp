// On Windows loggers are not allocated by the global operator new but on the process heap, through
// the system hooks: the failing allocator refuses those allocations too, armed as for its own
// non-throwing forms.

#include <cstddef>

#include "platform/ProcessHeap.h"
#include "platform/SystemHooks.h"
#include "support/FailingAllocator.h"

namespace {

void* RefusableProcessHeap(std::size_t size) noexcept {
    if (PenholdTest::FailingAllocator::RefusesNonThrowingAllocation()) {
        return nullptr;
    }
    return Quillmark::Platform::AllocateOnProcessHeap(size);
}

// The hooks are constant-initialised: set before any test runs.
const bool g_installed = [] {
    Quillmark::Platform::g_systemHooks.allocateObject = &RefusableProcessHeap;
    return true;
}();

}  // namespace
