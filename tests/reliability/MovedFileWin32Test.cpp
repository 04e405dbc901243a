// Someone else tries to rename or delete the log file while a sink has it open. Windows refuses
// both while the file is open without delete sharing, so the file stays where it is and keeps
// taking whole lines. Another program that holds the file open without delete sharing (a viewer,
// a virus scan, a backup agent) blocks the rotation's move in the same way, until it lets go.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "FaultFixture.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::Widen;
using Reliability::kInfo;
using Reliability::SameBytes;

using MovedFile = Reliability::FaultFixture;

TEST_F(MovedFile, OpenFileCannotBeRenamedOrDeletedAndKeepsTakingLines) {
    auto logger = NewLogger("Held");
    const std::string path = m_folder.Path("a.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    ASSERT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("before"), kInfo));

    EXPECT_NE(0, _wrename(Widen(path).c_str(), Widen(m_folder.Path("moved.log")).c_str()));
    EXPECT_NE(0, _wremove(Widen(path).c_str()));
    EXPECT_FALSE(FileExists(m_folder.Path("moved.log")));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), kInfo));
    EXPECT_EQ(Line("Held", "before") + Line("Held", "after"), ReadFile(path));
}

int64_t SizeOf(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

TEST_F(MovedFile, FileHeldWithoutDeleteSharingRotatesOnceReleased) {
    auto logger = NewLogger("Viewed");
    const std::string path = m_folder.Path("a.log");
    const std::string backup = path + ".logbk";
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    const HANDLE viewer =
        CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, viewer);

    // 1 MiB lines: the eleventh finds the file past its limit; each one still lands in it.
    const WideString big(1 << 20, static_cast<WCHAR>('v'));
    const std::string bigLine = Line("Viewed", std::string(1 << 20, 'v'));
    std::string expected;
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(1, logger->WriteLogLine(big.c_str(), kInfo));
        expected += bigLine;
        ASSERT_EQ(static_cast<int64_t>(expected.size()), SizeOf(viewer)) << "line " << i;
    }
    EXPECT_FALSE(FileExists(backup));

    ASSERT_TRUE(CloseHandle(viewer));
    // Released, but within the second after the failed move: still the same file.
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("released"), kInfo));
    expected += Line("Viewed", "released");
    EXPECT_FALSE(FileExists(backup));

    AdvanceClockOneSecond();
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("rotates"), kInfo));
    EXPECT_TRUE(SameBytes(expected, ReadFile(backup)));
    EXPECT_EQ(kStampOneSecondLater + std::string("INFO\tViewed - rotates\r\n"), ReadFile(path));
}

}  // namespace
