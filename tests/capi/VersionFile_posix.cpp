// On Linux a module's version is in its file name: the file that holds penhold_version() is
// libpenhold_c.so.<the header's version>, and its soname carries the major version.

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
    void* const bySoname =
        dlopen(("libpenhold_c.so." + std::to_string(PENHOLD_VERSION_MAJOR)).c_str(),
               RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(bySoname, nullptr) << dlerror();
    EXPECT_EQ(dlsym(bySoname, "penhold_version"), reinterpret_cast<void*>(&penhold_version));
    dlclose(bySoname);
}

}  // namespace
