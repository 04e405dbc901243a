// The real module loaded and unloaded by a host at run time, through a plugin that links it. The
// host itself links nothing of the library, so unloading the plugin unloads the module: its
// registries are torn down and only what they alone held goes.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "ModuleHost.h"

namespace {

using PenholdTest::IsFileOpen;
using PenholdTest::IsModuleLoaded;

typedef int (*LogToEntry)(const char* name, const char* path);
typedef void* (*HoldLoggerEntry)(const char* name, const char* path);

// A logger the host still held when the module went. Its code left with the module, so it can
// never be released: it is only kept reachable here, and its file stays open until the process
// ends.
void* g_heldAcrossUnload = nullptr;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

class ModuleUnload : public ::testing::Test {
protected:
    void SetUp() override { Load(); }

    void TearDown() override {
        if (m_plugin != nullptr) {
            PenholdTest::UnloadModule(m_plugin);
        }
    }

    void Load() {
        ASSERT_FALSE(IsModuleLoaded(PENHOLD_MODULE_FILE))
            << "the module is already loaded: the host must not link it";
        std::string error;
        m_plugin = PenholdTest::LoadModule(PENHOLD_PLUGIN_FILE, &error);
        ASSERT_NE(m_plugin, nullptr) << error;
        ASSERT_TRUE(IsModuleLoaded(PENHOLD_MODULE_FILE));
        m_logTo = reinterpret_cast<LogToEntry>(PenholdTest::FindEntry(m_plugin, "ProbeLogTo"));
        m_holdLogger =
            reinterpret_cast<HoldLoggerEntry>(PenholdTest::FindEntry(m_plugin, "ProbeHoldLogger"));
        ASSERT_NE(m_logTo, nullptr);
        ASSERT_NE(m_holdLogger, nullptr);
    }

    // Unloads the plugin and with it the module; both must really leave the process.
    void Unload() {
        ASSERT_TRUE(PenholdTest::UnloadModule(m_plugin));
        m_plugin = nullptr;
        EXPECT_FALSE(IsModuleLoaded(PENHOLD_PLUGIN_FILE));
        ASSERT_FALSE(IsModuleLoaded(PENHOLD_MODULE_FILE)) << "the module stayed loaded";
    }

    void* m_plugin = nullptr;
    LogToEntry m_logTo = nullptr;
    HoldLoggerEntry m_holdLogger = nullptr;
};

TEST_F(ModuleUnload, TeardownClosesWhatOnlyTheRegistriesHeld) {
    // Only the registries hold these loggers; a pair shares one sink; a sink whose logger moved
    // to another file is held by the sink registry alone.
    ASSERT_EQ(m_logTo("Solo", "solo.log"), 1);
    ASSERT_EQ(m_logTo("PairA", "pair.log"), 1);
    ASSERT_EQ(m_logTo("PairB", "pair.log"), 1);
    ASSERT_EQ(m_logTo("Mover", "left.log"), 1);
    ASSERT_EQ(m_logTo("Mover", "moved.log"), 1);
    // The host holds this logger across the unload, and a registry-only logger shares its file.
    g_heldAcrossUnload = m_holdLogger("Held", "held.log");
    ASSERT_NE(g_heldAcrossUnload, nullptr);
    ASSERT_EQ(m_logTo("Partner", "held.log"), 1);

    const char* const files[] = {"solo.log", "pair.log", "left.log", "moved.log", "held.log"};
    for (const char* file : files) {
        EXPECT_TRUE(IsFileOpen(file)) << file;
    }

    Unload();

    EXPECT_FALSE(IsFileOpen("solo.log"));
    EXPECT_FALSE(IsFileOpen("pair.log")) << "the shared sink outlived both of its loggers";
    EXPECT_FALSE(IsFileOpen("left.log")) << "a sink held by the sink registry alone stayed open";
    EXPECT_FALSE(IsFileOpen("moved.log"));
    EXPECT_TRUE(IsFileOpen("held.log")) << "teardown released a logger the host still holds";

    // Every line was in its file before the unload, and none was lost with it.
    const std::string pair = ReadAll("pair.log");
    EXPECT_EQ(CountOf(pair, "\r\n"), 2) << pair;
    EXPECT_EQ(CountOf(pair, "\tPairA - before unload\r\n"), 1) << pair;
    EXPECT_EQ(CountOf(pair, "\tPairB - before unload\r\n"), 1) << pair;
    const std::string held = ReadAll("held.log");
    EXPECT_EQ(CountOf(held, "\tHeld - before unload\r\n"), 1) << held;
    EXPECT_EQ(CountOf(held, "\tPartner - before unload\r\n"), 1) << held;
    EXPECT_EQ(CountOf(ReadAll("left.log"), "\tMover - before unload\r\n"), 1);
    EXPECT_EQ(CountOf(ReadAll("moved.log"), "\tMover - before unload\r\n"), 1);
}

// Each load starts with empty registries, and each unload closes what it opened.
TEST_F(ModuleUnload, LoadsAgainAfterUnload) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        if (cycle > 0) {
            ASSERT_NO_FATAL_FAILURE(Load());
        }
        ASSERT_EQ(m_logTo("Again", "again.log"), 1);
        EXPECT_TRUE(IsFileOpen("again.log"));
        Unload();
        EXPECT_FALSE(IsFileOpen("again.log"));
        // A fresh sink empties the file when it opens it: one line, whichever cycle wrote it.
        EXPECT_EQ(CountOf(ReadAll("again.log"), "\tAgain - before unload\r\n"), 1);
    }
}

}  // namespace
