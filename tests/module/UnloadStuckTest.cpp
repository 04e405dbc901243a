// The module unloaded while one of its lines is stuck in a write to a pipe that nobody reads: the
// unload returns, the module stays mapped for the stuck thread, and once the pipe is read the line
// arrives whole and the thread returns. A process of its own: the module stays loaded to its end.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "ModuleHost.h"
#include "support/Deadline.h"
#include "support/StuckPipe.h"

namespace {

using PenholdTest::IsModuleLoaded;

typedef void* (*HoldLoggerEntry)(const char* name, const char* path);

constexpr int kWarn = 30000;

// The logger the host holds for good: only kept reachable here, as a host that never lets go.
void* volatile g_heldForGood = nullptr;

using PenholdTest::WithinDeadline;

TEST(UnloadWhileStuck, ModuleStaysForTheStuckLine) {
    PenholdTest::StuckPipe pipe(".");
    ASSERT_TRUE(pipe.Ready());
    ASSERT_FALSE(IsModuleLoaded(PENHOLD_MODULE_FILE)) << "the host must not link the module";
    std::string error;
    void* plugin = PenholdTest::LoadModule(PENHOLD_PLUGIN_FILE, &error);
    ASSERT_NE(plugin, nullptr) << error;
    const auto holdLogger =
        reinterpret_cast<HoldLoggerEntry>(PenholdTest::FindEntry(plugin, "ProbeHoldLogger"));
    ASSERT_NE(holdLogger, nullptr);
    // Directed at the pipe, with a first short line; the host keeps this reference for good.
    void* const logger = holdLogger("Stuck", pipe.Path().c_str());
    ASSERT_NE(logger, nullptr);
    g_heldForGood = logger;
    ASSERT_TRUE(pipe.Accept());

    const std::string longText(300000, 'x');
    std::future<int> stuckLine = std::async(std::launch::async, [&] {
        return PenholdTest::WriteLineInModule(PENHOLD_MODULE_FILE, logger, longText, kWarn);
    });
    std::future<bool> filled = std::async(std::launch::async, [&] {
        while (!pipe.Full()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    });
    ASSERT_TRUE(WithinDeadline(filled, "the pipe never filled"));

    // The plugin goes first, while the host's own reference keeps the module; the module's own
    // unload comes last and runs its teardown.
    void* const module = PenholdTest::LoadModule(PENHOLD_MODULE_FILE, &error);
    ASSERT_NE(module, nullptr) << error;
    ASSERT_TRUE(PenholdTest::UnloadModule(plugin));
    EXPECT_FALSE(IsModuleLoaded(PENHOLD_PLUGIN_FILE));
    ASSERT_TRUE(PenholdTest::UnloadModule(module));
    EXPECT_TRUE(IsModuleLoaded(PENHOLD_MODULE_FILE)) << "unmapped under the stuck line";

    const std::string ending = longText.substr(0, 64) + "\r\n";
    const std::string bytes = pipe.DrainThrough(ending);
    EXPECT_EQ(1, WithinDeadline(stuckLine, "the stuck line did not return once the pipe was read"));
    const std::string first = "\tStuck - before unload\r\n";
    const std::string second = "WARN\tStuck - " + longText + "\r\n";
    const size_t firstEnd = bytes.find(first);
    ASSERT_NE(std::string::npos, firstEnd) << bytes.substr(0, 200);
    const std::string rest = bytes.substr(firstEnd + first.size());
    // The second line: its timestamp, then exactly the rest of the line, nothing else.
    ASSERT_GT(rest.size(), second.size());
    EXPECT_EQ(second, rest.substr(rest.size() - second.size()));
    EXPECT_EQ(std::string::npos, rest.substr(0, rest.size() - second.size()).find('\n'));
}

}  // namespace
