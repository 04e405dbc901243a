// The file sink's opens and writes: what reaches the file, byte for byte, and what a closed sink
// refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SinkTestSupport.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using PenholdTest::WriteFile;
using SinkTest::NewSink;
using SinkTest::ReferenceUtf8;

TEST(FileSinkOpen, FirstOpenEmptiesAnExistingFile) {
    TempFolder folder;
    ASSERT_TRUE(WriteFile(folder.Path("a.log"), "left over from an earlier run\r\n"));
    auto sink = NewSink();
    EXPECT_FALSE(sink->IsOpen());
    EXPECT_TRUE(sink->Path().empty());

    // The file held one line before the open and reads back empty, so the first successful Open
    // truncates rather than appends, and Path then returns the path exactly as passed.
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    EXPECT_TRUE(sink->IsOpen());
    EXPECT_EQ(folder.WidePath("a.log"), sink->Path());
    EXPECT_EQ("", ReadFile(folder.Path("a.log")));
}

TEST(FileSinkOpen, OpenOnAnOpenSinkChangesNothing) {
    TempFolder folder;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    ASSERT_EQ(1, sink->WriteRaw("abc"));

    // A second Open returns 0 whether the path is the same or different; the sink keeps its first
    // file and path, and b.log is never created.
    EXPECT_EQ(0, sink->Open(folder.WidePath("a.log").c_str()));
    EXPECT_EQ(0, sink->Open(folder.WidePath("b.log").c_str()));
    EXPECT_FALSE(FileExists(folder.Path("b.log")));
    EXPECT_EQ(folder.WidePath("a.log"), sink->Path());

    // Neither emptied nor moved back: the next bytes follow the earlier ones.
    ASSERT_EQ(1, sink->WriteRaw("def"));
    EXPECT_EQ("abcdef", ReadFile(folder.Path("a.log")));
}

// Both a null path and a path in a folder that does not exist fail to open, leaving the sink
// closed with an empty Path.
TEST(FileSinkOpen, ClosedSinkRefusesEveryWrite) {
    TempFolder folder;
    auto sink = NewSink();
    EXPECT_EQ(0, sink->Open(nullptr));
    EXPECT_EQ(0, sink->Open(folder.WidePath("missing/a.log").c_str()));
    EXPECT_FALSE(sink->IsOpen());
    EXPECT_TRUE(sink->Path().empty());

    EXPECT_EQ(0, sink->WriteRaw("x"));
    EXPECT_EQ(0, sink->WriteText(PENHOLD_TEXT("x")));
    EXPECT_EQ(0, sink->WriteLine(PENHOLD_TEXT("x")));
    // WriteLogRecord returns nothing, so its refusal shows only in the check that follows: no file
    // or folder was created for it.
    sink->WriteLogRecord("head ", 5, WideString(PENHOLD_TEXT("T")), PENHOLD_TEXT("x"));
    EXPECT_FALSE(FileExists(folder.Path("missing")));

    // Once the folder exists the same sink opens and writes.
    ASSERT_TRUE(PenholdTest::MakeFolder(folder.Path("missing")));
    ASSERT_EQ(1, sink->Open(folder.WidePath("missing/a.log").c_str()));
    EXPECT_EQ(1, sink->WriteRaw("x"));
    EXPECT_EQ("x", ReadFile(folder.Path("missing/a.log")));
}

TEST(FileSinkWrites, EveryByteOfTheTextReachesTheFileUnchanged) {
    TempFolder folder;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));

    // The bytes go out as given: percent signs are not read as format directives, and CR, LF and
    // tab are not translated.
    EXPECT_EQ(1, sink->WriteRaw("100% %s%n\t\r\n|"));
    EXPECT_EQ(1, sink->WriteText(PENHOLD_TEXT("50% %d%%|")));
    EXPECT_EQ(1, sink->WriteText(PENHOLD_TEXT("")));  // no bytes, still a success
    EXPECT_EQ(1, sink->WriteLine(PENHOLD_TEXT("%n\tx")));
    EXPECT_EQ(1, sink->WriteLine(PENHOLD_TEXT("")));
    EXPECT_EQ(1, sink->WriteText(Widen("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80").c_str()));

    // A null pointer is refused with 0 by all three writers and adds no bytes, so the expected
    // file holds only the earlier writes.
    EXPECT_EQ(0, sink->WriteRaw(nullptr));
    EXPECT_EQ(0, sink->WriteText(nullptr));
    EXPECT_EQ(0, sink->WriteLine(nullptr));

    // U+1F600 is two three-byte sequences, one per surrogate; no byte-order mark anywhere.
    EXPECT_EQ(
        "100% %s%n\t\r\n|50% %d%%|%n\tx\r\n\r\n"
        "\xC3\xA9\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80",
        ReadFile(folder.Path("a.log")));
}

// The line writer's one-call record must give exactly the bytes of the piecewise writes.
struct RecordCase {
    // Label shown through SCOPED_TRACE when a case fails.
    const char* name;
    // Raw bytes written before the type text, passed to WriteLogRecord as pointer and size.
    std::string head;
    WideString type;
    WideString message;
    // When true, the one-call record receives nullptr in place of the message, while the piecewise
    // sink writes the empty message.
    bool nullMessage;
};

std::vector<RecordCase> RecordCases() {
    WideString longEuro(3001, static_cast<WCHAR>(0x20AC));  // 9003 bytes: crosses any 8 KiB buffer
    // The two leading units shift every three-byte sequence by two bytes, so buffer boundaries
    // fall at another place inside the sequences.
    WideString oddOffset = WideString(PENHOLD_TEXT("ab")) + longEuro + PENHOLD_TEXT("\xE9");
    WideString pairs;
    // 2000 characters of two units each, six bytes apiece: 12000 bytes of output, past an 8 KiB
    // buffer.
    for (int i = 0; i < 2000; ++i) {
        pairs += Widen("\xF0\x9F\x98\x80");
    }
    return {
        {"tagged", "2026-3-3 09:05:02.045 WARN\t", PENHOLD_TEXT("Orders"),
         PENHOLD_TEXT("Connected"), false},
        {"untagged", "2026-3-3 09:05:02.045 ", PENHOLD_TEXT("Orders"), PENHOLD_TEXT("x"), false},
        {"empty type and message", "2026-3-3 09:05:02.045 INFO\t", WideString(), WideString(),
         false},
        {"null message", "2026-3-3 09:05:02.045 INFO\t", PENHOLD_TEXT("T"), WideString(), true},
        {"percent and controls", "h%s ", PENHOLD_TEXT("100%"), PENHOLD_TEXT("%s%n\t\r\n%"), false},
        {"long three-byte message", "h ", PENHOLD_TEXT("T"), longEuro, false},
        {"long message at odd offset", "h ", oddOffset, oddOffset, false},
        {"surrogate pairs", "h ", Widen("\xF0\x9F\x98\x80"), pairs, false},
        {"long type text", "h ", WideString(600, static_cast<WCHAR>(0xE9)), PENHOLD_TEXT("m"),
         false},
    };
}

// Each case writes to two sinks on separate files in one folder and compares both files with an
// expectation built independently by ReferenceUtf8, so an error shared by both write paths still
// fails.
TEST(FileSinkRecord, GivesTheBytesOfThePiecewiseWrites) {
    for (const RecordCase& c : RecordCases()) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        auto whole = NewSink();
        auto pieces = NewSink();
        ASSERT_EQ(1, whole->Open(folder.WidePath("record.log").c_str()));
        ASSERT_EQ(1, pieces->Open(folder.WidePath("pieces.log").c_str()));

        whole->WriteLogRecord(c.head.data(), c.head.size(), c.type,
                              c.nullMessage ? nullptr : c.message.c_str());

        ASSERT_EQ(1, pieces->WriteRaw(c.head.c_str()));
        ASSERT_EQ(1, pieces->WriteText(c.type.c_str()));
        ASSERT_EQ(1, pieces->WriteRaw(" - "));
        // A null message is written as an empty one: the line still ends.
        ASSERT_EQ(1, pieces->WriteLine(c.message.c_str()));

        // For "tagged" this gives the head, then "Orders - Connected", then CR LF; for "null
        // message" it gives the head, "T - " and CR LF, since the message is empty.
        const std::string expected =
            c.head + ReferenceUtf8(c.type) + " - " + ReferenceUtf8(c.message) + "\r\n";
        EXPECT_EQ(expected, ReadFile(folder.Path("record.log")));
        EXPECT_EQ(expected, ReadFile(folder.Path("pieces.log")));
    }
}

}  // namespace
