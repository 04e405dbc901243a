/*
 * Pins the module that contains the given address, so it stays loaded until the process ends.
 */
#include <windows.h>

#include "platform/KeepModule.h"

namespace Quillmark::Platform {

void KeepModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       static_cast<LPCWSTR>(address), &module);
}

}  // namespace Quillmark::Platform
