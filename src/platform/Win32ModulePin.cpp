#include <windows.h>

#include "platform/ModulePin.h"

namespace Quillmark::Platform {

void KeepModuleIfWritesMayHang(OsFile) {}

void KeepModuleForThreadInside() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&KeepModuleForThreadInside), &self);
}

}  // namespace Quillmark::Platform
