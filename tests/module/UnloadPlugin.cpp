// A host's plugin: it links against the module and logs through it, so the host that loads and
// unloads this plugin loads and unloads the module too. Names and paths are ASCII here.

#include <string>

#include "penhold/Penhold.h"

namespace {

std::basic_string<Quillmark::WideChar> Widen(const char* ascii) {
    std::basic_string<Quillmark::WideChar> wide;
    for (; *ascii != '\0'; ++ascii) {
        wide.push_back(static_cast<Quillmark::WideChar>(static_cast<unsigned char>(*ascii)));
    }
    return wide;
}

CComPtr<Quillmark::CLogger> LoggerWritingTo(const char* name, const char* path) {
    CComPtr<Quillmark::CLogger> logger = Quillmark::CLogger::GetLogger(Widen(name).c_str());
    if (!logger || logger->DirectToFile(Widen(path).c_str()) != 1 ||
        logger->WriteLogLine(PENHOLD_TEXT("before unload"), Quillmark::Level::Info) != 1) {
        return CComPtr<Quillmark::CLogger>();
    }
    return logger;
}

}  // namespace

extern "C" {

// The named logger writes one line to path; the plugin keeps no reference. 1 on success.
int ProbeLogTo(const char* name, const char* path) { return LoggerWritingTo(name, path) ? 1 : 0; }

// The same, and the caller keeps one reference on the logger, as a host holding it would.
void* ProbeHoldLogger(const char* name, const char* path) {
    CComPtr<Quillmark::CLogger> logger = LoggerWritingTo(name, path);
    if (!logger) {
        return nullptr;
    }
    logger->AddRef();
    return logger.p;
}

}  // extern "C"
