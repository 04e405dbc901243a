// Someone else tries to rename or delete the log file while a sink has it open. Windows refuses
// both while the file is open without delete sharing, so the file stays where it is and keeps
// taking whole lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "FaultFixture.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::Widen;
using Reliability::kInfo;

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

}  // namespace
