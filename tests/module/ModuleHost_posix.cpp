#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "ModuleHost.h"

namespace PenholdTest {

namespace fs = std::filesystem;

void* LoadModule(const char* file, std::string* error) {
    void* const module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* const message = dlerror();
        *error = message != nullptr ? message : "dlopen failed";
    }
    return module;
}

void* FindEntry(void* module, const char* name) { return dlsym(module, name); }

bool UnloadModule(void* module) { return dlclose(module) == 0; }

bool IsModuleLoaded(const char* file) {
    // RTLD_NOLOAD finds a mapped library without mapping it, and takes a reference to give back.
    void* const module = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return false;
    }
    dlclose(module);
    return true;
}

int WriteLineInModule(const char* file, void* logger, const std::string& text, int level) {
    void* const module = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) {
        return -1;
    }
    // A member function called as a function whose first argument is the object.
    typedef int (*WriteLogLineEntry)(void* logger, const char16_t* text, int level);
    const auto write = reinterpret_cast<WriteLogLineEntry>(
        dlsym(module, "_ZN9Quillmark7CLogger12WriteLogLineEPKDsi"));
    // The reference taken here goes; whatever loaded the module keeps it loaded.
    dlclose(module);
    if (write == nullptr) {
        return -1;
    }
    const std::u16string wide(text.begin(), text.end());
    return write(logger, wide.c_str(), level);
}

bool IsFileOpen(const std::string& path) {
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (error) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == target && !linkError) {
            return true;
        }
    }
    return false;
}

}  // namespace PenholdTest
