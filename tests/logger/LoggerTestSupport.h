#pragma once
// Helpers shared by the logger suites: the fixed time every golden line carries, the expected
// bytes of a line, reference counts and a count of the files the library opens.

#include <atomic>
#include <string>

#include "platform/SystemHooks.h"
#include "platform/WinTypes.h"

namespace LoggerTest {

// FixedClock(2026, 3, 3, 1, 5, 2, 45) UTC, as the line writer stamps it at UTC+08:00.
inline const std::string kStamp = "2026-3-3 09:05:02.045 ";

inline std::string Line(const std::string& tag, const std::string& type,
                        const std::string& message) {
    return kStamp + tag + type + " - " + message + "\r\n";
}

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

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
