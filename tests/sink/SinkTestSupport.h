#pragma once
// Small helpers shared by the sink suites: fresh sinks, counted file hooks and an encoder that
// states the expected bytes without the library's help.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "penhold/ComPtr.h"
#include "platform/SystemHooks.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"
#include "support/FixedClock.h"
#include "support/ReferenceUtf8.h"
#include "support/TestFiles.h"

namespace SinkTest {

inline CComPtr<Quillmark::CLoggerFileIO> NewSink() {
    return CComPtr<Quillmark::CLoggerFileIO>(new Quillmark::CLoggerFileIO);
}

using PenholdTest::ReferenceUtf8;

// Counts replacing moves and can make them fail without touching the disk.
struct MoveProbe {
    static std::atomic<int> calls;
    static std::atomic<bool> refuse;

    static int Move(const WCHAR* from, const WCHAR* to) {
        ++calls;
        if (refuse) {
            return 0;
        }
        return Quillmark::Platform::DefaultSystemHooks().moveFileReplacing(from, to);
    }

    // Installs the probe; a HookRestorer in the test puts the default back.
    static void Install() {
        calls = 0;
        refuse = false;
        Quillmark::Platform::g_systemHooks.moveFileReplacing = &Move;
    }
};

inline std::atomic<int> MoveProbe::calls{0};
inline std::atomic<bool> MoveProbe::refuse{false};

// Checks a property of the sink's stream after each way a sink opens its file: the first open,
// the reopen after a rotation, and the appending reopen after a move that failed.
inline void ExpectAfterEveryOpen(
    const std::function<bool(const Quillmark::CLoggerFileIO&)>& holds) {
    PenholdTest::HookRestorer restoreHooks;
    MoveProbe::Install();
    PenholdTest::TempFolder folder;
    auto sink = NewSink();
    ASSERT_EQ(1, sink->Open(folder.WidePath("a.log").c_str()));
    EXPECT_TRUE(holds(*sink)) << "after the first open";

    const std::string filler(static_cast<size_t>(Quillmark::kLogFileSizeLimit) + 1, 'x');
    ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));
    ASSERT_EQ(1, sink->WriteText(PENHOLD_TEXT("fresh")));
    ASSERT_EQ(1, MoveProbe::calls);
    ASSERT_EQ("fresh", PenholdTest::ReadFile(folder.Path("a.log")));
    EXPECT_TRUE(holds(*sink)) << "after a rotation";

    ASSERT_EQ(1, sink->WriteRaw(filler.c_str()));
    MoveProbe::refuse = true;
    ASSERT_EQ(1, sink->WriteText(PENHOLD_TEXT("kept")));
    ASSERT_EQ(2, MoveProbe::calls);
    ASSERT_TRUE(sink->IsOpen());
    EXPECT_TRUE(holds(*sink)) << "after the appending reopen";
}

}  // namespace SinkTest
