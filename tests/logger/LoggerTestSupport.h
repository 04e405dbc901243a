#pragma once
// A count of the files the library opens, for the logger suites.

#include <atomic>

#include "platform/SystemHooks.h"
#include "platform/WinTypes.h"

namespace LoggerTest {

// Counts the opens of log files; a HookRestorer in the test puts the default back.
struct OpenProbe {
    static std::atomic<int> opens;

    static FILE* Open(const WCHAR* path, const WCHAR* mode) {
        ++opens;
        return Quillmark::Platform::DefaultSystemHooks().openFile(path, mode);
    }

    static void Install() {
        opens = 0;
        Quillmark::Platform::g_systemHooks.openFile = &Open;
    }
};

inline std::atomic<int> OpenProbe::opens{0};

}  // namespace LoggerTest
