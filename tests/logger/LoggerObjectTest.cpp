// The logger object: its state, its setters, copying, and how DirectToFile shares sinks and
// files.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "LoggerTestSupport.h"
#include "penhold/Penhold.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/LoggerInternals.h"
#include "support/ReferenceCount.h"
#include "support/SameFileNames.h"
#include "support/TestFiles.h"

namespace {

using LoggerTest::OpenProbe;
using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::HookRestorer;
using PenholdTest::MakeFolder;
using PenholdTest::PortableNamesOfALog;
using PenholdTest::ReadFile;
using PenholdTest::RefCount;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::CLoggerFileIO;
using Quillmark::CLoggerInspector;
namespace Level = Quillmark::Level;

// A fresh logger has no sink until DirectToFile succeeds; it keeps the name Runtime.log and an
// empty type, and its threshold starts at the smallest int32.
TEST(LoggerState, DefaultConstructed) {
    CLogger logger;
    EXPECT_EQ(WideString(PENHOLD_TEXT("Runtime.log")), CLoggerInspector::FileName(logger));
    EXPECT_TRUE(CLoggerInspector::Type(logger).empty());
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(logger));
    EXPECT_EQ(INT_MIN, CLoggerInspector::Threshold(logger));
}

// SetLogLevel keeps the low 32 bits of its argument and reads them as a signed int32. For example,
// 0xFFFFB1E0 is 2^32 minus 0x4E20, which gives -20000, and 0x80000000 wraps to INT_MIN.
TEST(LoggerState, SetLogLevelTakesTheLowBitsAsSigned) {
    struct Case {
        unsigned long level;
        int32_t threshold;
    };
    std::vector<Case> cases = {
        {0, 0},
        {20000, 20000},
        {0x7FFFFFFFul, INT_MAX},
        {0x80000000ul, INT_MIN},
        {0xFFFFFFFFul, -1},
        {0xFFFFB1E0ul, -20000},
    };
    if (sizeof(unsigned long) > 4) {
        // Where unsigned long is wider, only its low 32 bits count.
        cases.push_back({static_cast<unsigned long>(0x1FFFFFFFFull), -1});
        // Here the low 32 bits are 0x00004E20, which is 20000; the 5 above bit 31 is dropped.
        cases.push_back({static_cast<unsigned long>(0x500004E20ull), 20000});
    }
    CLogger logger;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // SetLogLevel returns 1 for every value, negative thresholds included.
        EXPECT_EQ(1, logger.SetLogLevel(c.level));
        EXPECT_EQ(c.threshold, CLoggerInspector::Threshold(logger));
    }
}

// SetType reports 0 from 512 units up, yet still stores the whole string, so the stored type
// always equals the input.
TEST(LoggerState, SetTypeAcceptsUpTo511UnitsAndStoresAnyLength) {
    CLogger logger;
    for (const size_t length : {size_t{0}, size_t{1}, size_t{511}, size_t{512}, size_t{2000}}) {
        SCOPED_TRACE(length);
        const WideString type(length, static_cast<WCHAR>('t'));
        // The result flips between 511 and 512 units: 511 gives 1 and 512 gives 0.
        EXPECT_EQ(length < 512 ? 1 : 0, CLoggerInspector::SetType(logger, type.c_str()));
        EXPECT_EQ(type, CLoggerInspector::Type(logger));
    }
}

// A null path returns 0 and changes nothing, on both a fresh logger and one that is already
// directed.
TEST(LoggerState, NullPathLeavesTheLoggerAsItWas) {
    CLogger fresh;
    EXPECT_EQ(0, fresh.DirectToFile(nullptr));
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(fresh));
    EXPECT_EQ(WideString(PENHOLD_TEXT("Runtime.log")), CLoggerInspector::FileName(fresh));

    TempFolder folder;
    CLogger directed;
    ASSERT_EQ(1, directed.DirectToFile(folder.WidePath("a.log").c_str()));
    // A raw pointer is enough here because the logger still holds the sink. It is kept only to
    // compare identity after the failing call.
    CLoggerFileIO* const sink = CLoggerInspector::Sink(directed);
    EXPECT_EQ(0, directed.DirectToFile(nullptr));
    EXPECT_EQ(sink, CLoggerInspector::Sink(directed));
    EXPECT_EQ(folder.WidePath("a.log"), CLoggerInspector::FileName(directed));
}

// The source lives on the heap behind a CComPtr so its own reference count can be read. SetUp
// directs it to source.log with type "Source" and level Info. It then keeps a second reference to
// the sink in sourceSink, so every count read in these tests includes that reference.
class LoggerCopyTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, source->DirectToFile(folder.WidePath("source.log").c_str()));
        ASSERT_EQ(1, CLoggerInspector::SetType(*source, PENHOLD_TEXT("Source")));
        ASSERT_EQ(1, source->SetLogLevel(Level::Info));
        sourceSink = CLoggerInspector::Sink(*source);
    }

    // Checks all four parts of the state: file name, type text, sink identity and threshold.
    void ExpectSameAsSource(const CLogger& logger) {
        EXPECT_EQ(folder.WidePath("source.log"), CLoggerInspector::FileName(logger));
        EXPECT_EQ(WideString(PENHOLD_TEXT("Source")), CLoggerInspector::Type(logger));
        EXPECT_EQ(sourceSink.p, CLoggerInspector::Sink(logger));
        EXPECT_EQ(Level::Info, CLoggerInspector::Threshold(logger));
    }

    TempFolder folder;
    FixedClock clock;
    CComPtr<CLogger> source{new CLogger};
    CComPtr<CLoggerFileIO> sourceSink;
};

// Because it is read after SetUp, the starting count already includes sourceSink's reference. The
// copy adds exactly one reference and gives it back when released.
TEST_F(LoggerCopyTest, CopySharesTheSourcesSink) {
    const ULONG before = RefCount(sourceSink);
    {
        const CComPtr<CLogger> copy(new CLogger(*source));
        ExpectSameAsSource(*copy);
        EXPECT_EQ(before + 1, RefCount(sourceSink));
        // A new object of its own: one reference, the pointer's, whatever the source's count.
        EXPECT_EQ(1u, RefCount(copy));
        EXPECT_EQ(1, copy->WriteLogLine(PENHOLD_TEXT("from the copy"), Level::Warn));
        // Debug is below the Info threshold, so the call returns 1 but writes nothing. The file
        // ends up holding only the WARN line.
        EXPECT_EQ(1, copy->WriteLogLine(PENHOLD_TEXT("dropped"), Level::Debug));
    }
    EXPECT_EQ(before, RefCount(sourceSink));
    EXPECT_EQ(ExpectedLine("WARN\t", "Source", "from the copy"),
              ReadFile(folder.Path("source.log")));
}

// Needs no source of the fixture's: only a name that no other test registers.
TEST(LoggerCopy, CopyOfARegisteredLoggerLeavesTheRegistryAlone) {
    const TempFolder folder;
    // The name is built from the temporary folder's path, so no other test can have registered it.
    const WideString name = Widen("copy-test-" + folder.Path());
    const CComPtr<CLogger> registered = CLogger::GetLogger(name.c_str());
    ASSERT_TRUE(registered);
    // The copy takes the registered logger's type, which is its name. GetLogger still returns the
    // original object afterwards, so copying adds no registry entry.
    const CLogger copy(*registered);
    EXPECT_EQ(name, CLoggerInspector::Type(copy));
    EXPECT_EQ(registered.p, CLogger::GetLogger(name.c_str()).p);
}

TEST_F(LoggerCopyTest, AssignmentTakesEverythingFromTheSource) {
    CLogger target;
    ASSERT_EQ(1, target.DirectToFile(folder.WidePath("target.log").c_str()));
    ASSERT_EQ(1, CLoggerInspector::SetType(target, PENHOLD_TEXT("Target")));
    // The target sink is held here so its count and IsOpen can still be checked after the target
    // lets go of it.
    const CComPtr<CLoggerFileIO> targetSink(CLoggerInspector::Sink(target));
    const ULONG targetCount = RefCount(targetSink);
    const ULONG sourceCount = RefCount(sourceSink);

    // Assignment moves one reference: the target's old sink loses one and the source's sink gains
    // one.
    target = *source;
    ExpectSameAsSource(target);
    EXPECT_EQ(targetCount - 1, RefCount(targetSink));
    EXPECT_EQ(sourceCount + 1, RefCount(sourceSink));
    // The old file stays open: the registry still holds its sink.
    EXPECT_TRUE(targetSink->IsOpen());

    target = *source;  // the same sink again: no count moves
    EXPECT_EQ(sourceCount + 1, RefCount(sourceSink));

    EXPECT_EQ(1, target.WriteLogLine(PENHOLD_TEXT("assigned"), Level::Warn));
    EXPECT_EQ(ExpectedLine("WARN\t", "Source", "assigned"), ReadFile(folder.Path("source.log")));
    // target.log is empty: DirectToFile opened it, but every line after the assignment goes to
    // source.log.
    EXPECT_EQ("", ReadFile(folder.Path("target.log")));

    const CLogger undirected;
    // Assigning from an undirected logger restores the defaults and gives back the source sink's
    // reference. The count returns to what it was before the first assignment.
    target = undirected;
    EXPECT_EQ(nullptr, CLoggerInspector::Sink(target));
    EXPECT_EQ(WideString(PENHOLD_TEXT("Runtime.log")), CLoggerInspector::FileName(target));
    EXPECT_EQ(INT_MIN, CLoggerInspector::Threshold(target));
    EXPECT_EQ(sourceCount, RefCount(sourceSink));
}

// Assigning through an alias must not release and re-take the sink or touch the logger's own
// count, which stays 1.
TEST_F(LoggerCopyTest, SelfAssignmentChangesNothing) {
    const ULONG count = RefCount(sourceSink);
    CLogger& alias = *source;
    *source = alias;
    ExpectSameAsSource(*source);
    EXPECT_EQ(count, RefCount(sourceSink));
    EXPECT_EQ(1u, RefCount(source));
}

class LoggerSharingTest : public testing::Test {
protected:
    void SetUp() override {
        // OpenProbe counts every file the library opens from here on; HookRestorer puts the
        // default open hook back when the test ends.
        OpenProbe::Install();
        // The folder "d" lets tests name a second file a.log one level down.
        ASSERT_TRUE(MakeFolder(folder.Path("d")));
    }

    HookRestorer restoreHooks;
    TempFolder folder;
    FixedClock clock;
};

// Two loggers and three lines on one path need one open, and the lines appear in the order they
// were written.
TEST_F(LoggerSharingTest, TwoLoggersOnOnePathShareOneOpenFile) {
    CLogger first;
    CLogger second;
    ASSERT_EQ(1, first.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, first.WriteLogLine(PENHOLD_TEXT("one"), Level::Warn));

    ASSERT_EQ(1, second.DirectToFile(folder.WidePath("a.log").c_str()));
    EXPECT_EQ(CLoggerInspector::Sink(first), CLoggerInspector::Sink(second));
    ASSERT_EQ(1, second.WriteLogLine(PENHOLD_TEXT("two"), Level::Warn));
    // Directing again, to the same path, neither reopens nor empties the file.
    ASSERT_EQ(1, first.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, first.WriteLogLine(PENHOLD_TEXT("three"), Level::Warn));

    EXPECT_EQ(1, OpenProbe::opens);
    EXPECT_EQ(ExpectedLine("WARN\t", "", "one") + ExpectedLine("WARN\t", "", "two") +
                  ExpectedLine("WARN\t", "", "three"),
              ReadFile(folder.Path("a.log")));
}

TEST_F(LoggerSharingTest, SecondPathMovesToASecondSinkAndTheFirstStaysOpen) {
    CLogger logger;
    ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("first"), Level::Warn));
    const CComPtr<CLoggerFileIO> firstSink(CLoggerInspector::Sink(logger));

    // Moving to b.log takes a second sink and a second open. The first sink stays open, so coming
    // back to a.log reuses it and appends.
    ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("b.log").c_str()));
    EXPECT_NE(firstSink.p, CLoggerInspector::Sink(logger));
    EXPECT_EQ(folder.WidePath("b.log"), CLoggerInspector::FileName(logger));
    EXPECT_TRUE(firstSink->IsOpen());
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("second"), Level::Warn));

    // Back to the first path: its sink, still open, not emptied.
    ASSERT_EQ(1, logger.DirectToFile(folder.WidePath("a.log").c_str()));
    EXPECT_EQ(firstSink.p, CLoggerInspector::Sink(logger));
    ASSERT_EQ(1, logger.WriteLogLine(PENHOLD_TEXT("third"), Level::Warn));

    // Two opens in total: a.log once and b.log once, with no reopen on the return to a.log.
    EXPECT_EQ(2, OpenProbe::opens);
    EXPECT_EQ(ExpectedLine("WARN\t", "", "first") + ExpectedLine("WARN\t", "", "third"),
              ReadFile(folder.Path("a.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "second"), ReadFile(folder.Path("b.log")));
}

// Two sinks holding one file would each empty it and overwrite each other's lines.
TEST_F(LoggerSharingTest, PathsNamingOneFileShareOneSink) {
    // Each spelling gets its own folder, with its own "d", and a reset count, so every alias is
    // checked from a clean start.
    for (const std::string& alias : PortableNamesOfALog()) {
        SCOPED_TRACE(alias);
        TempFolder each;
        ASSERT_TRUE(MakeFolder(each.Path("d")));
        OpenProbe::opens = 0;
        CLogger plain;
        CLogger aliased;
        ASSERT_EQ(1, plain.DirectToFile(each.WidePath("a.log").c_str()));
        ASSERT_EQ(1, plain.WriteLogLine(PENHOLD_TEXT("plain"), Level::Warn));
        ASSERT_EQ(1, aliased.DirectToFile(each.WidePath(alias).c_str()));
        ASSERT_EQ(1, aliased.WriteLogLine(PENHOLD_TEXT("aliased"), Level::Warn));
        ASSERT_EQ(1, plain.WriteLogLine(PENHOLD_TEXT("plain again"), Level::Warn));

        EXPECT_EQ(CLoggerInspector::Sink(plain), CLoggerInspector::Sink(aliased));
        // The sink is shared, yet the aliased logger keeps the spelling it was given as its file
        // name.
        EXPECT_EQ(each.WidePath(alias), CLoggerInspector::FileName(aliased));
        EXPECT_EQ(1, OpenProbe::opens);
        EXPECT_EQ(ExpectedLine("WARN\t", "", "plain") + ExpectedLine("WARN\t", "", "aliased") +
                      ExpectedLine("WARN\t", "", "plain again"),
                  ReadFile(each.Path("a.log")));
    }
}

// Both path strings were registered while their folder was missing, so neither sink held the
// file then; whichever opens it first, the other writes through it instead of emptying it.
TEST_F(LoggerSharingTest, AliasesRegisteredBeforeTheFileExistedShareItOnceOpen) {
    CLogger plain;
    CLogger aliased;
    ASSERT_EQ(1, plain.DirectToFile(folder.WidePath("late/a.log").c_str()));
    ASSERT_EQ(1, aliased.DirectToFile(folder.WidePath("late/./a.log").c_str()));
    // This line is written while the folder is missing. It still returns 1 but reaches no file,
    // and the check below shows it did not create the folder either.
    ASSERT_EQ(1, plain.WriteLogLine(PENHOLD_TEXT("lost"), Level::Warn));
    ASSERT_FALSE(PenholdTest::FileExists(folder.Path("late")));

    ASSERT_TRUE(MakeFolder(folder.Path("late")));
    // Whichever logger writes first opens the file. The later writes go through that same sink, so
    // none of the three lines is lost to the file being emptied.
    ASSERT_EQ(1, aliased.WriteLogLine(PENHOLD_TEXT("aliased"), Level::Warn));
    ASSERT_EQ(1, plain.WriteLogLine(PENHOLD_TEXT("plain"), Level::Warn));
    ASSERT_EQ(1, aliased.WriteLogLine(PENHOLD_TEXT("aliased again"), Level::Warn));

    EXPECT_EQ(CLoggerInspector::Sink(plain), CLoggerInspector::Sink(aliased));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "aliased") + ExpectedLine("WARN\t", "", "plain") +
                  ExpectedLine("WARN\t", "", "aliased again"),
              ReadFile(folder.Path("late/a.log")));
}

// Three paths that differ only in folder or in a longer extension name three files. They get three
// sinks, three opens and one line each.
TEST_F(LoggerSharingTest, PathsNamingDifferentFilesGetDifferentSinks) {
    CLogger a;
    CLogger b;
    CLogger c;
    ASSERT_EQ(1, a.DirectToFile(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, b.DirectToFile(folder.WidePath("d/a.log").c_str()));
    ASSERT_EQ(1, c.DirectToFile(folder.WidePath("a.log2").c_str()));
    EXPECT_NE(CLoggerInspector::Sink(a), CLoggerInspector::Sink(b));
    EXPECT_NE(CLoggerInspector::Sink(a), CLoggerInspector::Sink(c));
    EXPECT_NE(CLoggerInspector::Sink(b), CLoggerInspector::Sink(c));
    ASSERT_EQ(1, a.WriteLogLine(PENHOLD_TEXT("a"), Level::Warn));
    ASSERT_EQ(1, b.WriteLogLine(PENHOLD_TEXT("b"), Level::Warn));
    ASSERT_EQ(1, c.WriteLogLine(PENHOLD_TEXT("c"), Level::Warn));
    EXPECT_EQ(3, OpenProbe::opens);
    EXPECT_EQ(ExpectedLine("WARN\t", "", "a"), ReadFile(folder.Path("a.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "b"), ReadFile(folder.Path("d/a.log")));
    EXPECT_EQ(ExpectedLine("WARN\t", "", "c"), ReadFile(folder.Path("a.log2")));
}

}  // namespace
