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

namespace SinkTest {

inline CComPtr<Quillmark::CLoggerFileIO> NewSink() {
    return CComPtr<Quillmark::CLoggerFileIO>(new Quillmark::CLoggerFileIO);
}

inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Each UTF-16 unit on its own, surrogates included: what log files hold.
inline std::string Utf8Units(const WideString& text) {
    std::string out;
    for (const WCHAR unit : text) {
        const uint32_t c = static_cast<uint16_t>(unit);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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
