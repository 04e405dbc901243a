// File identity, replacing moves and the caller's error state, on both platforms.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/FileSystem.h"
#include "platform/WinFiles.h"
#include "support/TestFiles.h"

namespace {

using Quillmark::Platform::FileIdentity;
using Quillmark::Platform::IdentifyPath;
using Quillmark::Platform::MoveFileReplacing;
using Quillmark::Platform::OpenFileInfo;
using Quillmark::Platform::OpenFileStream;
using Quillmark::Platform::OsFile;
using Quillmark::Platform::OsFileOf;
using Quillmark::Platform::QueryOpenFile;
using Quillmark::Platform::TruncateFile;
using Quillmark::Platform::WriteFileBytes;

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::WriteFile;

TEST(FileSystemTest, OpenStreamAndPathAgreeOnWhichFileTheyName) {
    TempFolder folder;
    // other.log is made first so that a second, distinct file exists to tell identities apart.
    ASSERT_TRUE(WriteFile(folder.Path("other.log"), "x"));
    FILE* stream = _wfopen(folder.WidePath("one.log").c_str(), PENHOLD_TEXT("wb"));
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(fwrite("12345", 1, 5, stream), 5u);
    // Flushed so the five bytes have reached the file before QueryOpenFile reports its size; left
    // in the stream's buffer, they would not count.
    ASSERT_EQ(fflush(stream), 0);

    OpenFileInfo info;
    ASSERT_TRUE(QueryOpenFile(stream, &info));
    EXPECT_TRUE(info.regular);
    EXPECT_EQ(info.size, 5);

    FileIdentity byPath;
    ASSERT_TRUE(IdentifyPath(folder.WidePath("one.log").c_str(), &byPath));
    // The identity from the open stream and the one from the path must compare equal for the same
    // file.
    EXPECT_TRUE(byPath == info.identity);
    // A different spelling of the same path still names the same file.
    FileIdentity byOtherSpelling;
    ASSERT_TRUE(
        IdentifyPath(PenholdTest::Widen(folder.Path() + "/./one.log").c_str(), &byOtherSpelling));
    EXPECT_TRUE(byOtherSpelling == info.identity);

    FileIdentity other;
    ASSERT_TRUE(IdentifyPath(folder.WidePath("other.log").c_str(), &other));
    EXPECT_FALSE(other == info.identity);

    FileIdentity missing;
    // A path that names no file gives false.
    EXPECT_FALSE(IdentifyPath(folder.WidePath("missing.log").c_str(), &missing));
    fclose(stream);
}

TEST(FileSystemTest, ReplacingMoveOverwritesTheTargetAndTheFileKeepsItsIdentity) {
    TempFolder folder;
    ASSERT_TRUE(WriteFile(folder.Path("new.log"), "new"));
    ASSERT_TRUE(WriteFile(folder.Path("old.log"), "old"));
    FileIdentity moved;
    // Taken before the move, so that afterwards the target name can be shown to name this very
    // file, not a copy of its contents.
    ASSERT_TRUE(IdentifyPath(folder.WidePath("new.log").c_str(), &moved));

    // MoveFileReplacing gives 1 on success and 0 on failure, as the next test relies on.
    EXPECT_EQ(
        MoveFileReplacing(folder.WidePath("new.log").c_str(), folder.WidePath("old.log").c_str()),
        1);
    EXPECT_FALSE(FileExists(folder.Path("new.log")));
    EXPECT_EQ(ReadFile(folder.Path("old.log")), "new");
    FileIdentity target;
    ASSERT_TRUE(IdentifyPath(folder.WidePath("old.log").c_str(), &target));
    EXPECT_TRUE(target == moved);

    // Into a free name it is a plain move.
    EXPECT_EQ(
        MoveFileReplacing(folder.WidePath("old.log").c_str(), folder.WidePath("free.log").c_str()),
        1);
    EXPECT_EQ(ReadFile(folder.Path("free.log")), "new");
}

TEST(FileSystemTest, FailedReplacingMoveLeavesBothNamesAlone) {
    TempFolder folder;
    ASSERT_TRUE(WriteFile(folder.Path("target.log"), "kept"));
    // A missing source fails, and the existing target keeps its contents.
    EXPECT_EQ(MoveFileReplacing(folder.WidePath("missing.log").c_str(),
                                folder.WidePath("target.log").c_str()),
              0);
    EXPECT_EQ(ReadFile(folder.Path("target.log")), "kept");

    // A folder under the target name is never replaced by a file.
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path("busy.log")));
    // The file inside makes the folder non-empty, so the check covers a folder with something in
    // it.
    ASSERT_TRUE(WriteFile(folder.Path("busy.log/inside"), "inside"));
    EXPECT_EQ(MoveFileReplacing(folder.WidePath("target.log").c_str(),
                                folder.WidePath("busy.log").c_str()),
              0);
    EXPECT_EQ(ReadFile(folder.Path("target.log")), "kept");
    EXPECT_EQ(ReadFile(folder.Path("busy.log/inside")), "inside");
}

// The sink reopens a file it wrote before with "abN" and writes where it left off: at the end of
// what is there, and, after a failed line was cut back, where that line began.
TEST(FileSystemTest, OpenedStreamWritesAtTheEndAndAtTheCutBack) {
    // mode is passed to OpenFileStream; expectedStart is what the file holds before this case
    // writes anything.
    struct Case {
        const char* name;
        const WCHAR* mode;
        bool fileExists;
        std::string expectedStart;
    };
    const std::string earlier = "earlier line\r\n";
    // The plain "ab" case stands beside "abN" so the N flag can be seen not to change where writes
    // land.
    const Case cases[] = {
        {"appending, not inherited", PENHOLD_TEXT("abN"), true, earlier},
        {"appending", PENHOLD_TEXT("ab"), true, earlier},
        {"appending to a new file", PENHOLD_TEXT("abN"), false, ""},
        {"emptying", PENHOLD_TEXT("wbN"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (c.fileExists) {
            ASSERT_TRUE(WriteFile(folder.Path("a.log"), earlier));
        }
        FILE* stream = OpenFileStream(folder.WidePath("a.log").c_str(), c.mode);
        ASSERT_NE(stream, nullptr);
        // Unbuffered, so the stream holds nothing back while bytes go through the OS file
        // underneath it, and each ReadFile sees exactly what was written.
        setvbuf(stream, nullptr, _IONBF, 0);
        OpenFileInfo info;
        ASSERT_TRUE(QueryOpenFile(stream, &info));
        // The size at open: 14 bytes of the earlier line for the appending cases, 0 for a new or
        // emptied file.
        EXPECT_EQ(info.size, static_cast<int64_t>(c.expectedStart.size()));

        const OsFile file = OsFileOf(stream);
        // Writes go through the OS file behind the stream, not through fwrite.
        EXPECT_TRUE(WriteFileBytes(file, "one\r\n", 5));
        EXPECT_EQ(ReadFile(folder.Path("a.log")), c.expectedStart + "one\r\n");
        // A line that failed halfway is cut back; the next one starts where it began.
        EXPECT_TRUE(WriteFileBytes(file, "half of a line", 14));
        // For the appending cases info.size is 14, so the file is cut to 19 bytes, just after
        // "one\r\n", dropping all 14 bytes of the half line; the next write must land at 19, not
        // at 33.
        EXPECT_TRUE(TruncateFile(stream, info.size + 5));
        EXPECT_TRUE(WriteFileBytes(file, "two\r\n", 5));
        EXPECT_EQ(ReadFile(folder.Path("a.log")), c.expectedStart + "one\r\ntwo\r\n");
        ASSERT_TRUE(QueryOpenFile(stream, &info));
        // 14 + 10 = 24 bytes for the appending cases, 10 for the others.
        EXPECT_EQ(info.size, static_cast<int64_t>(c.expectedStart.size() + 10));
        fclose(stream);
    }
}

TEST(FileSystemTest, PreservedErrorStateRestoresErrno) {
    // A known errno is set first, so the value restored when the preserved state leaves its scope
    // can be told apart.
    errno = EACCES;
    {
        Quillmark::Platform::PreservedErrorState preserved;
        // What a failed open inside a logging call would leave behind.
        EXPECT_EQ(_wfopen(PENHOLD_TEXT("no-such-folder/no-such-file.log"), PENHOLD_TEXT("rb")),
                  nullptr);
        // Checks that the failed open really changed errno; otherwise the final check would prove
        // nothing.
        EXPECT_NE(errno, EACCES);
    }
    EXPECT_EQ(errno, EACCES);
}

}  // namespace
