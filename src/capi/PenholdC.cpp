// The C interface over the exported logger class. Every entry point catches what the UTF-8
// conversion may throw (no memory), so only 1, 0 or a handle ever crosses.

#include <atomic>
#include <cstring>
#include <string>

#include "penhold/Penhold.h"
#include "penhold/Version.h"
#include "penhold/penhold_c.h"
#include "platform/KeepModule.h"
#include "text/Utf8.h"

namespace {

using Quillmark::CLogger;
using Quillmark::WideChar;

static_assert(sizeof(penhold_char16) == sizeof(WideChar), "UTF-16 text crosses unconverted");

const WideChar* Units(const penhold_char16* text) {
    return reinterpret_cast<const WideChar*>(text);
}

CLogger* LoggerOf(penhold_logger* handle) { return reinterpret_cast<CLogger*>(handle); }

std::atomic<bool> g_kept{false};

// A call that may open or write a file may wait in it for good (a pipe nobody reads), and it
// returns into this module's code: an unload meanwhile must not unmap it. The library keeps
// itself loaded when it opens such a file, but it cannot know this module, and a pin made while
// the module is being unloaded comes too late on Linux. So this module keeps itself (and with it
// the library it depends on) from its first such call on; an unload after that leaves both
// mapped. Asked with no lock of the library held, so the loader's lock cannot meet one.
void KeepThisModule() {
    if (!g_kept.load(std::memory_order_relaxed) && !g_kept.exchange(true)) {
        Quillmark::Platform::KeepModuleOf(reinterpret_cast<const void*>(&KeepThisModule));
    }
}

// The handle keeps the reference the smart pointer had.
penhold_logger* HandleFor(const CComPtr<CLogger>& logger) {
    if (!logger) {
        return nullptr;
    }
    logger->AddRef();
    return reinterpret_cast<penhold_logger*>(logger.p);
}

// Runs an operation on UTF-8 text converted to UTF-16; failed when there is no text or no memory.
template <class Operation>
auto WithUtf8(const char* text, Operation operation) -> decltype(operation(nullptr)) {
    if (text == nullptr) {
        return decltype(operation(nullptr))();
    }
    try {
        const std::basic_string<WideChar> units = Quillmark::DecodeUtf8(text, std::strlen(text));
        return operation(units.c_str());
    } catch (...) {
        return decltype(operation(nullptr))();
    }
}

}  // namespace

extern "C" {

int PENHOLD_C_CALL penhold_version(void) { return PENHOLD_VERSION; }

penhold_logger* PENHOLD_C_CALL penhold_get_logger(const penhold_char16* name) {
    return HandleFor(CLogger::GetLogger(Units(name)));
}

penhold_logger* PENHOLD_C_CALL penhold_get_logger_utf8(const char* name) {
    return WithUtf8(name,
                    [](const WideChar* units) { return HandleFor(CLogger::GetLogger(units)); });
}

void PENHOLD_C_CALL penhold_release(penhold_logger* logger) {
    if (logger != nullptr) {
        LoggerOf(logger)->Release();
    }
}

int PENHOLD_C_CALL penhold_direct_to_file(penhold_logger* logger, const penhold_char16* path) {
    if (logger == nullptr) {
        return 0;
    }
    KeepThisModule();
    return LoggerOf(logger)->DirectToFile(Units(path));
}

int PENHOLD_C_CALL penhold_direct_to_file_utf8(penhold_logger* logger, const char* path) {
    if (logger == nullptr) {
        return 0;
    }
    KeepThisModule();
    return WithUtf8(
        path, [logger](const WideChar* units) { return LoggerOf(logger)->DirectToFile(units); });
}

int PENHOLD_C_CALL penhold_set_threshold(penhold_logger* logger, int level) {
    if (logger == nullptr) {
        return 0;
    }
    // The class takes the low 32 bits as a signed value; an int's bits are exactly those.
    return LoggerOf(logger)->SetLogLevel(static_cast<unsigned long>(static_cast<uint32_t>(level)));
}

int PENHOLD_C_CALL penhold_write_line(penhold_logger* logger, const penhold_char16* text,
                                      int level) {
    if (logger == nullptr || text == nullptr) {
        return 0;
    }
    KeepThisModule();
    return LoggerOf(logger)->WriteLogLine(Units(text), level);
}

int PENHOLD_C_CALL penhold_write_line_utf8(penhold_logger* logger, const char* text, int level) {
    if (logger == nullptr) {
        return 0;
    }
    KeepThisModule();
    return WithUtf8(text, [logger, level](const WideChar* units) {
        return LoggerOf(logger)->WriteLogLine(units, level);
    });
}

}  // extern "C"
