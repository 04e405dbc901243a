// On Linux a module's version is in its file name: the file that holds penhold_version() is
// libpenhold_c.so.<the header's version>. Its soname carries PENHOLD_SOVERSION, the build's
// SONAME number, which moves only when the Linux binary interface breaks, not with the major
// version.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "penhold/Version.h"
#include "penhold/penhold_c.h"

namespace {

std::string FileOf(const void* address) {
    Dl_info info = {};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return "<unknown>";
    }
    char real[PATH_MAX];
    return realpath(info.dli_fname, real) != nullptr ? std::string(real) : "<unresolved>";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(VersionFileTest, ModuleFileCarriesTheHeadersVersion) {
    const std::string file = FileOf(reinterpret_cast<const void*>(&penhold_version));
    EXPECT_EQ(BaseName(file), std::string("libpenhold_c.so.") + PENHOLD_VERSION_STRING);

    // Loaded by its soname, the name a host's loader asks for, it is the same file.
    void* const bySoname = dlopen("libpenhold_c.so." PENHOLD_SOVERSION, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(bySoname, nullptr) << dlerror();
    EXPECT_EQ(dlsym(bySoname, "penhold_version"), reinterpret_cast<void*>(&penhold_version));
    dlclose(bySoname);
}

TEST(VersionFileTest, ClassModuleHasTheSameSonameAndVersion) {
    // Loaded as the C interface's dependency, under the soname its link recorded.
    void* const module = dlopen("libPenhold.so." PENHOLD_SOVERSION, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << dlerror();
    void* const constructor = dlsym(module, "_ZN9Quillmark7CLoggerC1Ev");
    ASSERT_NE(constructor, nullptr) << dlerror();
    EXPECT_EQ(BaseName(FileOf(constructor)),
              std::string("libPenhold.so.") + PENHOLD_VERSION_STRING);
    dlclose(module);
}

}  // namespace
