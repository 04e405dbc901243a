// Every count up to the limit, at every alignment: the bytes land as memcpy would put them, and
// nothing around them changes.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "sink/ShortCopy.h"

namespace {

TEST(ShortCopyTest, CopiesExactlyTheCountAtEveryLengthAndOffset) {
    std::string source(Quillmark::kShortCopyLimit + 16, '\0');
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<char>('A' + i % 26);
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t count = 0; count <= Quillmark::kShortCopyLimit; ++count) {
            std::string target(Quillmark::kShortCopyLimit + 32, '.');
            Quillmark::CopyShort(&target[offset], source.data() + offset, count);
            const std::string expected = std::string(offset, '.') + source.substr(offset, count) +
                                         std::string(target.size() - offset - count, '.');
            ASSERT_EQ(target, expected) << "count " << count << ", offset " << offset;
        }
    }
}

}  // namespace
