// Faults the library must ride out on every platform: a folder that appears only later, a backup
// name that cannot be replaced, no memory for a stream, and a host thread that ends while it holds
// the registry lock or a file's lock.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "FaultFixture.h"
#include "platform/SystemHooks.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Reliability::kInfo;
using Reliability::RequireRegistryLockFree;
using Reliability::SameBytes;

using Faults = Reliability::FaultFixture;

TEST_F(Faults, FolderThatAppearsLaterIsWrittenFromThenOn) {
    auto logger = NewLogger("Later");
    const std::string path = m_folder.Path("not-yet/a.log");
    EXPECT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("lost"), kInfo));
    }
    EXPECT_FALSE(FileExists(path));

    ASSERT_TRUE(PenholdTest::MakeFolder(m_folder.Path("not-yet")));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("first"), kInfo));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("second"), kInfo));
    EXPECT_EQ(Line("Later", "first") + Line("Later", "second"), ReadFile(path));
}

// Counts the rotations' moves.
struct CountedMoves {
    static int calls;
    static int Move(const WCHAR* from, const WCHAR* to) {
        ++calls;
        return Quillmark::Platform::DefaultSystemHooks().moveFileReplacing(from, to);
    }
};
int CountedMoves::calls = 0;

// The backup name is taken by a folder with something in it: no move can replace that. The full
// file must keep every line and go on taking new ones, trying the move once and then not again
// within a second, however many lines come; once the name is free the first line a second after
// the failure rotates.
TEST_F(Faults, BackupNameThatCannotBeReplacedLosesNothing) {
    const PenholdTest::HookRestorer restore;
    CountedMoves::calls = 0;
    Quillmark::Platform::g_systemHooks.moveFileReplacing = &CountedMoves::Move;
    auto logger = NewLogger("Full");
    const std::string path = m_folder.Path("a.log");
    const std::string backup = path + ".logbk";
    ASSERT_TRUE(PenholdTest::MakeFolder(backup));
    ASSERT_TRUE(PenholdTest::WriteFile(backup + "/keep", "keep"));
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));

    // 1 MiB lines: the eleventh finds the file past its limit.
    const WideString big(1 << 20, static_cast<WCHAR>('x'));
    const std::string bigLine = Line("Full", std::string(1 << 20, 'x'));
    std::string expected;
    for (int i = 0; i < 13; ++i) {
        ASSERT_EQ(1, logger->WriteLogLine(big.c_str(), kInfo));
        expected += bigLine;
    }
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("small"), kInfo));
    expected += Line("Full", "small");
    EXPECT_TRUE(SameBytes(expected, ReadFile(path))) << "the full file lost or damaged lines";
    EXPECT_EQ("keep", ReadFile(backup + "/keep"));
    EXPECT_EQ(1, CountedMoves::calls) << "the move was tried again within the second";

    ASSERT_TRUE(PenholdTest::RemoveTree(backup));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("within the second"), kInfo));
    expected += Line("Full", "within the second");
    EXPECT_TRUE(SameBytes(expected, ReadFile(path)));
    EXPECT_FALSE(FileExists(backup));

    AdvanceClockOneSecond();
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("rotates"), kInfo));
    EXPECT_EQ(2, CountedMoves::calls);
    EXPECT_TRUE(SameBytes(expected, ReadFile(backup)));
    EXPECT_EQ(kStampOneSecondLater + std::string("INFO\tFull - rotates\r\n"), ReadFile(path));
}

// Two faults at once: the backup name cannot be replaced, and the file cannot be reopened after
// the failed move either (say, another thread took the last free handle). The line that found
// the file full is lost, and nothing of it may be left for the next line to run on from.
TEST_F(Faults, RotationThatCanNeitherMoveNorReopenLeavesNoHalfLine) {
    const PenholdTest::HookRestorer restore;
    auto logger = NewLogger("Stuck");
    const std::string path = m_folder.Path("a.log");
    ASSERT_TRUE(PenholdTest::MakeFolder(path + ".logbk/taken"));
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    const WideString big(1 << 20, static_cast<WCHAR>('x'));
    const std::string bigLine = Line("Stuck", std::string(1 << 20, 'x'));
    // Ten 1 MiB lines: the next one finds the file past its limit.
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(1, logger->WriteLogLine(big.c_str(), kInfo));
        expected += bigLine;
    }

    static int refusals;
    refusals = 1;
    Quillmark::Platform::g_systemHooks.openFile = [](const WCHAR* file,
                                                     const WCHAR* mode) -> FILE* {
        if (refusals > 0) {
            --refusals;
            errno = EMFILE;
            return nullptr;
        }
        return Quillmark::Platform::DefaultSystemHooks().openFile(file, mode);
    };
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("while stuck"), kInfo));
    EXPECT_EQ(0, refusals) << "the rotation did not reopen the file";
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("after"), kInfo));

    // The line written while stuck is lost (its call could not know), but nothing of it is left.
    expected += Line("Stuck", "after");
    EXPECT_TRUE(SameBytes(expected, ReadFile(path)));
}

// The runtime has no memory for the stream itself. Unlike a file that cannot be opened yet,
// this is reported: a 1 would hide that the line went nowhere.
TEST_F(Faults, NoMemoryToOpenTheFileIsReported) {
    const PenholdTest::HookRestorer restore;
    auto logger = NewLogger("Stream");
    const std::string path = m_folder.Path("stream.log");
    Quillmark::Platform::g_systemHooks.openFile = [](const WCHAR*, const WCHAR*) -> FILE* {
        errno = ENOMEM;
        return nullptr;
    };
    EXPECT_EQ(0, logger->DirectToFile(Widen(path).c_str()));
    EXPECT_EQ(0, logger->WriteLogLine(PENHOLD_TEXT("nowhere"), kInfo));

    Quillmark::Platform::g_systemHooks.openFile =
        Quillmark::Platform::DefaultSystemHooks().openFile;
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("written"), kInfo));
    EXPECT_EQ(Line("Stream", "written"), ReadFile(path));
}

// A thread takes the registry lock, or the file's own lock that every line of the file takes,
// once or twice, and ends without giving it back. The next thread to wait for it gets it, and
// logging goes on everywhere.
TEST_F(Faults, ThreadThatEndsHoldingALockStopsNobody) {
    auto logger = NewLogger("Abandoned");
    const std::string path = m_folder.Path("abandoned.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));
    CLocker* const fileLock = Quillmark::CLoggerInspector::Sink(*logger)->LineLock();
    const struct {
        const char* name;
        CLocker* lock;
    } locks[] = {{"the registry lock", Quillmark::RegistryLock()}, {"the file's lock", fileLock}};
    std::string expected;
    for (const auto& abandoned : locks) {
        for (int holds = 1; holds <= 2; ++holds) {
            SCOPED_TRACE(std::string(abandoned.name) + ", held " + std::to_string(holds));
            std::thread owner([&abandoned, holds] {
                for (int i = 0; i < holds; ++i) {
                    abandoned.lock->Lock();
                }
            });
            owner.join();

            // From another thread, with a deadline: a lock that stayed held would hang it for
            // good.
            std::promise<int> wrote;
            std::future<int> done = wrote.get_future();
            std::thread writer([&] {
                const int first = logger->WriteLogLine(PENHOLD_TEXT("from a writer"), kInfo);
                CComPtr<CLogger> named = CLogger::GetLogger(PENHOLD_TEXT("Faults.Abandoned"));
                wrote.set_value(first == 1 && named ? 1 : 0);
            });
            if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "logging stayed blocked by an abandoned lock: %s\n",
                             abandoned.name);
                std::_Exit(3);
            }
            writer.join();
            EXPECT_EQ(1, done.get());
            EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("from the test"), kInfo));
            expected += Line("Abandoned", "from a writer") + Line("Abandoned", "from the test");
            RequireRegistryLockFree();
        }
    }
    EXPECT_TRUE(SameBytes(expected, ReadFile(path)));
}

}  // namespace
