// Another program shortens the open log file (logrotate's copytruncate, `: > app.log`), through
// an open of its own: the sink's next lines go to the new end, with no run of NUL bytes before
// them, and the file rotates when it really passes the limit, not when the sink's own count of
// the bytes it wrote says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "SinkTestSupport.h"
#include "support/SameBytes.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::FileExists;
using PenholdTest::ReadFile;
using PenholdTest::SameBytes;
using PenholdTest::TempFolder;
using Quillmark::CLoggerFileIO;
using Quillmark::kLogFileSizeLimit;
using SinkTest::NewSink;

const std::string kHead = "2026-3-3 09:05:02.045 WARN\t";
const WideString kType = PENHOLD_TEXT("Orders");
const std::string kLine = kHead + "Orders - next\r\n";

void WriteLine(CLoggerFileIO& sink) {
    sink.WriteLogRecord(kHead.data(), kHead.size(), kType, PENHOLD_TEXT("next"));
}

std::string Times(const std::string& text, size_t count) {
    std::string all;
    for (size_t i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

// Emptied, or cut to its first line, after three lines: two more lines follow what is left.
TEST(OutsideTruncation, LinesGoOnAtTheNewEnd) {
    for (const size_t kept : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(testing::Message() << "cut to " << kept << " lines");
        TempFolder folder;
        auto sink = NewSink();
        ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
        for (int i = 0; i < 3; ++i) {
            WriteLine(*sink);
        }
        std::filesystem::resize_file(folder.Path("a.log"), kept * kLine.size());

        WriteLine(*sink);
        WriteLine(*sink);

        const std::string bytes = ReadFile(folder.Path("a.log"));
        EXPECT_EQ(std::string::npos, bytes.find('\0'))
            << std::count(bytes.begin(), bytes.end(), '\0') << " NUL bytes";
        EXPECT_TRUE(SameBytes(Times(kLine, kept + 2), bytes));
    }
}

// The count says full while the emptied file is not: no rotation then; once the file itself
// passes the limit, the next line rotates it, with everything written since the cut.
TEST(OutsideTruncation, RotationFollowsTheRealSize) {
    TempFolder folder;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    const std::string full(static_cast<size_t>(kLogFileSizeLimit), 'x');
    ASSERT_EQ(1, sink->WriteRaw(full.c_str()));
    std::filesystem::resize_file(folder.Path("a.log"), 0);

    WriteLine(*sink);
    EXPECT_FALSE(FileExists(folder.Path("a.log.logbk"))) << "rotated by the count, not the file";
    ASSERT_TRUE(SameBytes(kLine, ReadFile(folder.Path("a.log"))));

    // Exactly at the limit: the next line's head takes it past, and rotates.
    const std::string filler(static_cast<size_t>(kLogFileSizeLimit) - kLine.size(), 'y');
    ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));
    WriteLine(*sink);
    ASSERT_TRUE(FileExists(folder.Path("a.log.logbk")));
    EXPECT_TRUE(SameBytes(kLine + filler, ReadFile(folder.Path("a.log.logbk"))));
    EXPECT_TRUE(SameBytes(kLine, ReadFile(folder.Path("a.log"))));
}

}  // namespace
