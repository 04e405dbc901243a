// The C interface's module unloaded while one of its calls is stuck in a write to a pipe that
// nobody reads: the unload returns, the module stays mapped for the stuck call, and once the pipe
// is read the line arrives whole and the call returns into it. A process of its own: both modules
// stay loaded to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "ModuleHost.h"
#include "penhold/penhold_c.h"
#include "support/Deadline.h"
#include "support/StuckPipe.h"

namespace {

using PenholdTest::IsModuleLoaded;

typedef penhold_logger*(PENHOLD_C_CALL* GetLoggerEntry)(const char* name);
typedef int(PENHOLD_C_CALL* DirectEntry)(penhold_logger* logger, const char* path);
typedef int(PENHOLD_C_CALL* WriteEntry)(penhold_logger* logger, const char* text, int level);

// The logger the host holds for good: only kept reachable here, as a host that never lets go.
penhold_logger* volatile g_heldForGood = nullptr;

using PenholdTest::WithinDeadline;

TEST(CUnloadWhileStuck, ModuleStaysForTheStuckWriter) {
    PenholdTest::StuckPipe pipe(".");
    ASSERT_TRUE(pipe.Ready());
    ASSERT_FALSE(IsModuleLoaded(PENHOLD_C_MODULE_FILE)) << "the host must not link the module";
    std::string error;
    void* const module = PenholdTest::LoadModule(PENHOLD_C_MODULE_FILE, &error);
    ASSERT_NE(module, nullptr) << error;
    const auto getLogger =
        reinterpret_cast<GetLoggerEntry>(PenholdTest::FindEntry(module, "penhold_get_logger_utf8"));
    const auto direct = reinterpret_cast<DirectEntry>(
        PenholdTest::FindEntry(module, "penhold_direct_to_file_utf8"));
    const auto write =
        reinterpret_cast<WriteEntry>(PenholdTest::FindEntry(module, "penhold_write_line_utf8"));
    ASSERT_TRUE(getLogger != nullptr && direct != nullptr && write != nullptr);
    penhold_logger* const logger = getLogger("CStuck");
    ASSERT_NE(logger, nullptr);
    g_heldForGood = logger;
    ASSERT_EQ(1, direct(logger, pipe.Path().c_str()));
    ASSERT_TRUE(pipe.Accept());

    const std::string longText(300000, 'x');
    std::future<int> stuckLine = std::async(
        std::launch::async, [&] { return write(logger, longText.c_str(), PENHOLD_LEVEL_WARN); });
    std::future<bool> filled = std::async(std::launch::async, [&] {
        while (!pipe.Full()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    ASSERT_TRUE(WithinDeadline(filled, "the pipe never filled"));

    ASSERT_TRUE(PenholdTest::UnloadModule(module));
    EXPECT_TRUE(IsModuleLoaded(PENHOLD_C_MODULE_FILE)) << "unmapped under the stuck writer";

    const std::string ending = longText.substr(0, 64) + "\r\n";
    const std::string bytes = pipe.DrainThrough(ending);
    EXPECT_EQ(1, WithinDeadline(stuckLine, "the stuck call did not return once the pipe was read"));
    const std::string line = "WARN\tCStuck - " + longText + "\r\n";
    ASSERT_GT(bytes.size(), line.size());
    EXPECT_EQ(line, bytes.substr(bytes.size() - line.size()));
    EXPECT_EQ(std::string::npos, bytes.substr(0, bytes.size() - line.size()).find('\n'));
}

}  // namespace
