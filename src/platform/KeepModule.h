#pragma once
// Keeping a module mapped until the process ends, for the library and for its C interface. Both
// ask the dynamic loader, which takes the loader's lock: call with no lock of the library held,
// since a plugin's constructor runs under the loader's lock and may wait for the library's.

namespace Quillmark::Platform {

// Pins the module whose code or data lies at address: unloading it leaves it mapped.
void KeepModuleOf(const void* address);

}  // namespace Quillmark::Platform
