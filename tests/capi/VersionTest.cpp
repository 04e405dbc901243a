// The version a host is compiled against (<penhold/Version.h>) and the one of the module it
// loaded (penhold_version()) agree, and the header's forms of it agree with each other.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "penhold/Version.h"
#include "penhold/penhold_c.h"

namespace {

TEST(VersionTest, LoadedModuleHasTheHeadersVersion) {
    EXPECT_EQ(penhold_version(), PENHOLD_VERSION);
}

TEST(VersionTest, HeaderFormsAgree) {
    char text[64];
    std::snprintf(text, sizeof(text), "%d.%d.%d.%d", PENHOLD_VERSION_MAJOR, PENHOLD_VERSION_MINOR,
                  PENHOLD_VERSION_PATCH, PENHOLD_VERSION_TWEAK);
    EXPECT_EQ(std::string(text), PENHOLD_VERSION_STRING);
    EXPECT_EQ(PENHOLD_VERSION, PENHOLD_VERSION_MAJOR * 1000000 + PENHOLD_VERSION_MINOR * 10000 +
                                   PENHOLD_VERSION_PATCH * 100 + PENHOLD_VERSION_TWEAK);
}

// The number orders versions as their parts do, the later part breaking a tie.
TEST(VersionTest, NumberOrdersVersions) {
    const long ordered[] = {
        PENHOLD_VERSION_NUMBER(0, 99, 99, 99), PENHOLD_VERSION_NUMBER(1, 0, 0, 0),
        PENHOLD_VERSION_NUMBER(1, 0, 0, 1),    PENHOLD_VERSION_NUMBER(1, 0, 0, 99),
        PENHOLD_VERSION_NUMBER(1, 0, 1, 0),    PENHOLD_VERSION_NUMBER(1, 0, 99, 99),
        PENHOLD_VERSION_NUMBER(1, 1, 0, 0),    PENHOLD_VERSION_NUMBER(2, 0, 0, 0),
    };
    for (size_t i = 1; i < sizeof(ordered) / sizeof(ordered[0]); ++i) {
        EXPECT_LT(ordered[i - 1], ordered[i]) << i;
    }
}

}  // namespace
