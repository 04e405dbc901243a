#include <dlfcn.h>

#include "platform/KeepModule.h"

namespace Quillmark::Platform {

void KeepModuleOf(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return;
    }
    // RTLD_NODELETE stays on the module once set; the reference taken here is given back.
    void* const module = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (module != nullptr) {
        dlclose(module);
    }
}

}  // namespace Quillmark::Platform
