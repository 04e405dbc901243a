#pragma once
// Small helpers shared by the sink suites: fresh sinks, reference counts, counted file hooks and
// an encoder that states the expected bytes without the library's help.

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/ComPtr.h"
#include "platform/SystemHooks.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"
#include "support/ReferenceUtf8.h"

namespace SinkTest {

inline CComPtr<Quillmark::CLoggerFileIO> NewSink() {
    return CComPtr<Quillmark::CLoggerFileIO>(new Quillmark::CLoggerFileIO);
}

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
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

}  // namespace SinkTest
