// The Linux stand-ins for the runtime's wide-path calls: how a UTF-16 path becomes file-system
// bytes, close-on-exec for "N", and Windows' refusal to rename over an existing file.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/WinFiles.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Units;
using PenholdTest::WriteFile;

// Creates or empties the file at a wide path through _wfopen with "wb" and closes it again at
// once. It returns false only when the open fails, so a name that converts to unusable bytes shows
// up as a failed assertion rather than a crash.
bool Touch(const WideString& path) {
    FILE* stream = _wfopen(path.c_str(), PENHOLD_TEXT("wb"));
    if (stream == nullptr) {
        return false;
    }
    fclose(stream);
    return true;
}

// Pairs are joined into one four-byte character; a lone surrogate keeps its three-byte form.
TEST(PathPosixTest, WidePathBecomesUtf8WithSurrogatePairsJoined) {
    // Each case pairs a UTF-16 name with the bytes its file must have on disk. The last three
    // cases put a lone high or low surrogate next to ordinary units, and in one a second high
    // surrogate still pairs with the low one that follows it.
    struct {
        WideString name;
        std::string bytes;
    } const cases[] = {
        {Units({'a', 0x00E9, '.', 'l', 'o', 'g'}), "a\xC3\xA9.log"},
        {Units({0x20AC, 0xD83D, 0xDE00, '.', 'l', 'o', 'g'}), "\xE2\x82\xAC\xF0\x9F\x98\x80.log"},
        {Units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {Units({0xD83D, 'x'}), "\xED\xA0\xBDx"},
        {Units({'y', 0xDE00}), "y\xED\xB8\x80"},
        {Units({'z', 0xD83D}), "z\xED\xA0\xBD"},
        {Units({0xD83D, 0xD83D, 0xDE00}), "\xED\xA0\xBD\xF0\x9F\x98\x80"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        // Only the name part is converted from UTF-16 here, so c.bytes can be joined to the
        // folder's narrow path to give the exact name expected on disk.
        const WideString path = folder.WidePath() + PENHOLD_TEXT("/") + c.name;
        ASSERT_TRUE(Touch(path)) << c.bytes;
        // Existence is checked through the narrow path, so a pass proves which bytes the wide call
        // produced, not just that wide calls can find their own file again.
        EXPECT_TRUE(FileExists(folder.Path(c.bytes))) << c.bytes;
        // Removing through the wide path and then seeing the narrow name gone shows that _wremove
        // converts names exactly as _wfopen does.
        EXPECT_EQ(_wremove(path.c_str()), 0) << c.bytes;
        EXPECT_FALSE(FileExists(folder.Path(c.bytes))) << c.bytes;
    }
}

// Paths too long for the converter's inline room take another road.
TEST(PathPosixTest, LongPathIsConvertedWhole) {
    TempFolder folder;
    const std::string component(100, 'd');
    std::string relative;
    // Each of the five folders takes 100 'd's, a digit and a slash, 102 bytes, for 510 in all. The
    // four-byte character and ".log" bring the name to 518, so the assertion below makes sure the
    // long road is really taken.
    for (int i = 0; i < 5; ++i) {
        relative += component + std::to_string(i) + "/";
    }
    // The folders are made beforehand because opening a file does not create its parent folders.
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path(relative)));
    const std::string name = relative + "\xF0\x9F\x98\x80.log";
    ASSERT_GT(name.size(), 512u);
    ASSERT_TRUE(Touch(folder.WidePath(name)));
    EXPECT_TRUE(FileExists(folder.Path(name)));
}

// Reads the descriptor flags of the stream's file descriptor, which is where FD_CLOEXEC is kept,
// not the file status flags.
int DescriptorFlags(FILE* stream) { return fcntl(fileno(stream), F_GETFD); }

TEST(PathPosixTest, NoInheritModeSetsCloseOnExec) {
    TempFolder folder;
    FILE* plain = _wfopen(folder.WidePath("plain.log").c_str(), PENHOLD_TEXT("wb"));
    ASSERT_NE(plain, nullptr);
    // Without "N" the descriptor must stay inheritable, which shows that close-on-exec comes from
    // the mode letter and not from every open.
    EXPECT_EQ(DescriptorFlags(plain) & FD_CLOEXEC, 0);
    fclose(plain);

    FILE* private_ = _wfopen(folder.WidePath("private.log").c_str(), PENHOLD_TEXT("wbN"));
    ASSERT_NE(private_, nullptr);
    EXPECT_NE(DescriptorFlags(private_) & FD_CLOEXEC, 0);
    // The mode letter is not taken for anything else: the stream writes as "wb" would.
    EXPECT_EQ(fwrite("ok", 1, 2, private_), 2u);
    fclose(private_);
    EXPECT_EQ(ReadFile(folder.Path("private.log")), "ok");
}

TEST(PathPosixTest, OpenForWritingEmptiesTheFile) {
    TempFolder folder;
    ASSERT_TRUE(WriteFile(folder.Path("full.log"), "0123456789"));
    // Opening an existing file with "wb" must cut it to zero length, as fopen's "w" does.
    FILE* stream = _wfopen(folder.WidePath("full.log").c_str(), PENHOLD_TEXT("wb"));
    ASSERT_NE(stream, nullptr);
    fclose(stream);
    EXPECT_EQ(ReadFile(folder.Path("full.log")), "");
}

TEST(PathPosixTest, RenameRefusesToReplaceAnExistingTarget) {
    TempFolder folder;
    ASSERT_TRUE(WriteFile(folder.Path("from.log"), "from"));
    ASSERT_TRUE(WriteFile(folder.Path("to.log"), "to"));
    // errno is cleared first so that only the failing rename can satisfy the EEXIST check, not a
    // value left over from an earlier call.
    errno = 0;
    EXPECT_EQ(_wrename(folder.WidePath("from.log").c_str(), folder.WidePath("to.log").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(folder.Path("to.log")), "to");
    EXPECT_EQ(ReadFile(folder.Path("from.log")), "from");

    // The target name holds a surrogate pair, so the successful rename also converts its
    // destination, which must come out in the joined four-byte form that is read back below.
    const WideString freeName =
        folder.WidePath() + Units({'/', 0xD83D, 0xDE00, '.', 'l', 'o', 'g'});
    EXPECT_EQ(_wrename(folder.WidePath("from.log").c_str(), freeName.c_str()), 0);
    EXPECT_FALSE(FileExists(folder.Path("from.log")));
    EXPECT_EQ(ReadFile(folder.Path("\xF0\x9F\x98\x80.log")), "from");
}

TEST(PathPosixTest, RemoveOfAMissingFileFails) {
    TempFolder folder;
    // Cleared so that ENOENT can come only from this _wremove.
    errno = 0;
    EXPECT_EQ(_wremove(folder.WidePath("missing.log").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
