#include <pthread.h>

#include "platform/Fork.h"

namespace Quillmark::Platform {

// The C library forgets the handler when the module that registered it is unloaded.
void ResetInForkedChild(void (*reset)()) {
    static_cast<void>(pthread_atfork(nullptr, nullptr, reset));
}

}  // namespace Quillmark::Platform
