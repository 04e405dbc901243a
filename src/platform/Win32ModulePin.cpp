/*
 * Only a thread running inside pins the module here; the other two requests do nothing.
 */
#include "platform/KeepModule.h"
#include "platform/ModulePin.h"

namespace Quillmark::Platform {

void KeepModuleIfWritesMayHang(OsFile) {}

void KeepModuleBeforeWaitingOpen() {}

void KeepModuleForThreadInside() {
    KeepModuleOf(reinterpret_cast<const void*>(&KeepModuleForThreadInside));
}

}  // namespace Quillmark::Platform
