// Someone else renames or deletes the log file while a sink has it open. The library keeps
// writing to the file it opened: under its new name, or to the deleted file until the process
// lets go of it. Nothing crashes, no line is split, and a rotation that finds the file gone starts
// a fresh one under the sink's path.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FaultFixture.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::Widen;
using Quillmark::CLoggerInspector;
using Reliability::kInfo;
using Reliability::SameBytes;

using MovedFile = Reliability::FaultFixture;

// What the sink's open descriptor holds, read through /proc: the file may have no name left.
std::string ReadOpenFile(const Quillmark::CLoggerFileIO& sink) {
    const std::string path = "/proc/self/fd/" + std::to_string(fileno(sink.Stream()));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes;
    if (fd < 0) {
        return bytes;
    }
    char chunk[4096];
    ssize_t got = 0;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0) {
        bytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return bytes;
}

TEST_F(MovedFile, RenamedFileKeepsTakingTheLines) {
    auto logger = NewLogger("Renamed");
    const std::string path = m_folder.Path("a.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("before"), kInfo));

    ASSERT_EQ(0, std::rename(path.c_str(), m_folder.Path("moved.log").c_str()));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), kInfo));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("again"), kInfo));

    EXPECT_EQ(Line("Renamed", "before") + Line("Renamed", "after") + Line("Renamed", "again"),
              ReadFile(m_folder.Path("moved.log")));
    EXPECT_FALSE(FileExists(path)) << "the path was opened anew";
}

TEST_F(MovedFile, DeletedFileKeepsTakingTheLinesUntilTheProcessLetsGo) {
    auto logger = NewLogger("Deleted");
    const std::string path = m_folder.Path("b.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("before"), kInfo));

    ASSERT_EQ(0, unlink(path.c_str()));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), kInfo));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(Line("Deleted", "before") + Line("Deleted", "after"),
              ReadOpenFile(*CLoggerInspector::Sink(*logger)));
}

// The file is renamed away when it is past its limit: the rotation's own move then finds nothing
// to move, and the sink starts a fresh file under its path. As at any rotation, the line that
// found the file full starts the fresh one whole, and the renamed file ends with the line before.
TEST_F(MovedFile, RenamedPastItsLimitStartsAFreshFile) {
    auto logger = NewLogger("Past");
    const std::string path = m_folder.Path("c.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    const WideString big(1 << 20, static_cast<WCHAR>('x'));
    const std::string bigLine = Line("Past", std::string(1 << 20, 'x'));
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(1, logger->WriteLogLine(big.c_str(), kInfo));
        expected += bigLine;
    }
    ASSERT_EQ(0, std::rename(path.c_str(), m_folder.Path("taken.log").c_str()));

    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("first"), kInfo));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("next"), kInfo));
    EXPECT_TRUE(SameBytes(expected, ReadFile(m_folder.Path("taken.log"))));
    EXPECT_EQ(Line("Past", "first") + Line("Past", "next"), ReadFile(path));
    EXPECT_FALSE(FileExists(path + ".logbk"));
}

}  // namespace
