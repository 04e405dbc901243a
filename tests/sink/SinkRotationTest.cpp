// Rotation of a full file to its one ".logbk" backup: where the size check falls, what each file
// holds afterwards, and that a move or reopen that fails loses nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "SinkTestSupport.h"
#include "platform/SystemHooks.h"
#include "support/FixedClock.h"
#include "support/SameBytes.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::HookRestorer;
using PenholdTest::MakeFolder;
using PenholdTest::ReadFile;
using PenholdTest::RemoveTree;
using PenholdTest::SameBytes;
using PenholdTest::TempFolder;
using PenholdTest::WriteFile;
using Quillmark::CLoggerFileIO;
using Quillmark::kLogFileSizeLimit;
using SinkTest::MoveProbe;
using SinkTest::NewSink;

const std::string kHead = "2026-3-3 09:05:02.045 WARN\t";
const WideString kType = PENHOLD_TEXT("Orders");
const std::string kRest = "Orders - next\r\n";

enum class Writer { Record, Pieces };

void WriteLine(CLoggerFileIO& sink, Writer writer) {
    if (writer == Writer::Record) {
        sink.WriteLogRecord(kHead.data(), kHead.size(), kType, PENHOLD_TEXT("next"));
    } else {
        sink.WriteRaw(kHead.c_str());
        sink.WriteText(kType.c_str());
        sink.WriteRaw(" - ");
        sink.WriteLine(PENHOLD_TEXT("next"));
    }
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The size check sees the bytes already in the file plus the line's head; only a total strictly
// above the limit rotates. A whole record then starts the fresh file; written in pieces, the head
// is already out when the type text finds the file full, so it ends the backup.
TEST(FileSinkRotation, RotatesOnlyWhenTheCheckFindsMoreThanTheLimit) {
    struct Case {
        int64_t positionAtCheck;
        bool rotates;
    };
    for (const Case c : {Case{kLogFileSizeLimit, false}, Case{kLogFileSizeLimit + 1, true}}) {
        for (const Writer writer : {Writer::Record, Writer::Pieces}) {
            SCOPED_TRACE(testing::Message() << "position " << c.positionAtCheck << ", "
                                            << (writer == Writer::Record ? "record" : "pieces"));
            TempFolder folder;
            auto sink = NewSink();
            ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
            const std::string filler(static_cast<size_t>(c.positionAtCheck) - kHead.size(), 'x');
            ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));

            WriteLine(*sink, writer);

            if (c.rotates && writer == Writer::Record) {
                EXPECT_TRUE(SameBytes(filler, ReadFile(folder.Path("a.log.logbk"))));
                EXPECT_EQ(kHead + kRest, ReadFile(folder.Path("a.log")));
            } else if (c.rotates) {
                EXPECT_TRUE(SameBytes(filler + kHead, ReadFile(folder.Path("a.log.logbk"))));
                EXPECT_EQ(kRest, ReadFile(folder.Path("a.log")));
            } else {
                EXPECT_FALSE(FileExists(folder.Path("a.log.logbk")));
                EXPECT_TRUE(SameBytes(filler + kHead + kRest, ReadFile(folder.Path("a.log"))));
            }
            EXPECT_TRUE(sink->IsOpen());
            EXPECT_EQ(folder.WidePath("a.log"), sink->Path());
        }
    }
}

TEST(FileSinkRotation, SecondRotationReplacesTheOnlyBackup) {
    TempFolder folder;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    const std::string first(static_cast<size_t>(kLogFileSizeLimit), '1');
    ASSERT_EQ(1, sink->WriteRaw(first.c_str()));
    WriteLine(*sink, Writer::Record);
    ASSERT_TRUE(SameBytes(first, ReadFile(folder.Path("a.log.logbk"))));

    const std::string second(static_cast<size_t>(kLogFileSizeLimit), '2');
    ASSERT_EQ(1, sink->WriteRaw(second.c_str()));
    WriteLine(*sink, Writer::Record);

    EXPECT_TRUE(SameBytes(kHead + kRest + second, ReadFile(folder.Path("a.log.logbk"))));
    EXPECT_EQ(kHead + kRest, ReadFile(folder.Path("a.log")));
    EXPECT_EQ((std::vector<std::string>{"a.log", "a.log.logbk"}), FolderEntries(folder.Path()));
}

// A backup name taken by a non-empty folder cannot be replaced: the sink keeps appending every
// line to the full file, tries the move again only once a second has passed since it last failed
// (a clock set back counts as passed), and rotates at the first try after the way is clear.
TEST(FileSinkRotation, FailedMoveIsRetriedOncePerSecondAndLosesNoLine) {
    HookRestorer restoreHooks;
    MoveProbe::Install();
    PenholdTest::FixedClock clock(2026, 3, 3, 1, 5, 2, 0);
    TempFolder folder;
    ASSERT_TRUE(MakeFolder(folder.Path("a.log.logbk")));
    ASSERT_TRUE(WriteFile(folder.Path("a.log.logbk/keep"), "in the way"));

    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    const std::string filler(static_cast<size_t>(kLogFileSizeLimit), 'x');
    ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));
    const std::string line = kHead + kRest;

    struct Step {
        int second;
        int millisecond;
        bool clearTheWay;
        Writer writer;
        int moves;  // tried so far, after this line
    };
    const Step steps[] = {
        {2, 0, false, Writer::Record, 1},    // the first line past the limit tries
        {2, 0, false, Writer::Pieces, 1},    // and then none for a second
        {2, 999, false, Writer::Record, 1},  //
        {3, 0, false, Writer::Record, 2},    // a second later: tried, failed again at 3.000
        {1, 500, false, Writer::Pieces, 3},  // the clock was set back: tried, failed at 1.500
        {2, 499, true, Writer::Record, 3},   // the way is clear, but the second has not passed
        {2, 500, false, Writer::Record, 4},  // rotates
    };
    std::string full = filler;
    bool cleared = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.second << "." << step.millisecond);
        if (step.clearTheWay) {
            ASSERT_TRUE(RemoveTree(folder.Path("a.log.logbk")));
            cleared = true;
        }
        clock.Set(2026, 3, 3, 1, 5, step.second, step.millisecond);
        WriteLine(*sink, step.writer);
        EXPECT_EQ(step.moves, MoveProbe::calls);
        EXPECT_TRUE(sink->IsOpen());
        if (&step != &steps[std::size(steps) - 1]) {
            // Every line so far is in the full file, which is still where it was.
            full += line;
            ASSERT_TRUE(SameBytes(full, ReadFile(folder.Path("a.log"))));
            ASSERT_EQ(cleared ? "" : "in the way", ReadFile(folder.Path("a.log.logbk/keep")));
        }
    }
    EXPECT_TRUE(SameBytes(full, ReadFile(folder.Path("a.log.logbk"))));
    EXPECT_EQ(line, ReadFile(folder.Path("a.log")));
}

// Opens a.log in the folder and writes one byte more than a file may hold before it rotates.
bool FillPastTheLimit(CLoggerFileIO& sink, const TempFolder& folder, std::string* filler) {
    filler->assign(static_cast<size_t>(kLogFileSizeLimit) + 1, 'x');
    return sink.Open(folder.WidePath("a.log").c_str()) == 1 && sink.WriteRaw(filler->c_str()) == 1;
}

// Only a sink's first open empties its file: when a rotation could neither move the file nor
// reopen it, the next open appends to what is there.
TEST(FileSinkRotation, ReopenAfterAFailedRotationAppends) {
    HookRestorer restoreHooks;
    MoveProbe::Install();
    TempFolder folder;
    auto sink = NewSink();
    std::string filler;
    ASSERT_TRUE(FillPastTheLimit(*sink, folder, &filler));

    MoveProbe::refuse = true;
    Quillmark::Platform::g_systemHooks.openFile = [](const WCHAR*, const WCHAR*) -> FILE* {
        return nullptr;
    };
    EXPECT_EQ(0, sink->WriteText(kType.c_str()));
    EXPECT_EQ(1, MoveProbe::calls);
    EXPECT_FALSE(sink->IsOpen());
    EXPECT_EQ(0, sink->WriteRaw("lost"));

    Quillmark::Platform::g_systemHooks.openFile =
        Quillmark::Platform::DefaultSystemHooks().openFile;
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, sink->WriteRaw("after"));
    EXPECT_TRUE(SameBytes(filler + "after", ReadFile(folder.Path("a.log"))));
}

// A reopened file is written at its end and counted whole: the sink rotates it at the next line,
// and the backup holds what was there, then what was added after the reopen.
TEST(FileSinkRotation, ReopenedFileGrowsAtItsEndAndRotatesWhenFull) {
    HookRestorer restoreHooks;
    MoveProbe::Install();
    PenholdTest::FixedClock clock(2026, 3, 3, 1, 5, 2, 0);
    TempFolder folder;
    auto sink = NewSink();
    std::string filler;
    ASSERT_TRUE(FillPastTheLimit(*sink, folder, &filler));

    // The move fails: the full file is reopened, and lines go on at its end.
    MoveProbe::refuse = true;
    ASSERT_EQ(1, sink->WriteLine(PENHOLD_TEXT("before")));
    ASSERT_EQ(1, sink->Rotate());
    ASSERT_EQ(1, MoveProbe::calls);
    ASSERT_EQ(1, sink->WriteLine(PENHOLD_TEXT("appended")));
    EXPECT_TRUE(SameBytes(filler + "before\r\nappended\r\n", ReadFile(folder.Path("a.log"))));

    // The move is tried again a second after it failed.
    MoveProbe::refuse = false;
    clock.Set(2026, 3, 3, 1, 5, 3, 0);
    WriteLine(*sink, Writer::Record);
    EXPECT_EQ(2, MoveProbe::calls);
    EXPECT_TRUE(SameBytes(filler + "before\r\nappended\r\n", ReadFile(folder.Path("a.log.logbk"))));
    EXPECT_EQ(kHead + kRest, ReadFile(folder.Path("a.log")));
}

}  // namespace
