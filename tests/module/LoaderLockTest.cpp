// A plugin that logs from its static constructor or destructor, under the dynamic loader's lock,
// while another thread opens a device: the library asks the loader to keep itself loaded when it
// first opens such a file, and must not do so while holding a lock that the plugin's logging
// waits for. Each case in a process of its own: the library keeps itself only once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "ModuleHost.h"
#include "support/Deadline.h"

namespace {

typedef int (*LogToEntry)(const char* name, const char* path);

#ifdef _WIN32
const char kDevice[] = "NUL";
#else
const char kDevice[] = "/dev/null";
#endif

using PenholdTest::WithinDeadline;

// How many lines of the plugin's file end with the text.
size_t LinesEndingWith(const std::string& text) {
    std::ifstream in("plugin.log", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string ending = text + "\r\n";
    size_t count = 0;
    for (size_t at = bytes.find(ending); at != std::string::npos; at = bytes.find(ending, at + 1)) {
        ++count;
    }
    return count;
}

class LoaderLock : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied, not removed: the module may hold it open from the case before, and appends.
        std::ofstream("plugin.log", std::ios::binary | std::ios::trunc).close();
        std::string error;
        m_module = PenholdTest::LoadModule(PENHOLD_PLUGIN_FILE, &error);
        ASSERT_NE(m_module, nullptr) << error;
        m_logTo = reinterpret_cast<LogToEntry>(PenholdTest::FindEntry(m_module, "ProbeLogTo"));
        ASSERT_NE(m_logTo, nullptr);
    }

    // Another thread's first open of a device, while the loader's lock is held by `loading`.
    void OpenDeviceDuring(const std::function<bool()>& loading) {
        std::future<int> device = std::async(std::launch::async, [this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return m_logTo("Device", kDevice);
        });
        std::future<bool> loader = std::async(std::launch::async, loading);
        EXPECT_TRUE(WithinDeadline(loader, "the plugin's load or unload"));
        EXPECT_EQ(1, WithinDeadline(device, "the device's open"));
    }

    void* m_module = nullptr;
    LogToEntry m_logTo = nullptr;
};

TEST_F(LoaderLock, ConstructorLogsWhileADeviceOpens) {
    void* plugin = nullptr;
    OpenDeviceDuring([&plugin] {
        std::string error;
        plugin = PenholdTest::LoadModule(PENHOLD_LOGGING_PLUGIN_FILE, &error);
        return plugin != nullptr;
    });
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(1u, LinesEndingWith("\tPluginUp - loaded"));
    EXPECT_TRUE(PenholdTest::UnloadModule(plugin));
}

TEST_F(LoaderLock, DestructorLogsWhileADeviceOpens) {
    std::string error;
    void* const plugin = PenholdTest::LoadModule(PENHOLD_LOGGING_PLUGIN_FILE, &error);
    ASSERT_NE(plugin, nullptr) << error;
    OpenDeviceDuring([plugin] { return PenholdTest::UnloadModule(plugin); });
    EXPECT_EQ(1u, LinesEndingWith("\tPluginDown - unloading"));
}

}  // namespace
