#include "sink/SinkRegistry.h"

#include <new>

#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"

namespace Quillmark {

CComPtr<CLoggerFileIO> FindSinkHoldingFile(const WCHAR* path) {
    Platform::FileIdentity identity;
    if (!Platform::IdentifyPath(path, &identity)) {
        return CComPtr<CLoggerFileIO>();
    }
    for (const auto& entry : Sinks()) {
        if (entry.second->HoldsFile(identity)) {
            return entry.second;
        }
    }
    return CComPtr<CLoggerFileIO>();
}

CComPtr<CLoggerFileIO> CLogger::GetFileIO(const WCHAR* path) {
    if (path == nullptr) {
        return CComPtr<CLoggerFileIO>();
    }
    const RegistryScope hold;
    if (!hold.Held()) {
        return CComPtr<CLoggerFileIO>();
    }
    try {
        SinkRegistry& sinks = Sinks();
        WideString key(path);
        const SinkRegistry::iterator found = sinks.find(key);
        if (found != sinks.end()) {
            return found->second;
        }
        // A new path string for a file that is open already writes through that file's sink.
        CComPtr<CLoggerFileIO> sink = FindSinkHoldingFile(path);
        if (!sink) {
            sink = new (std::nothrow) CLoggerFileIO;
            if (!sink || !sink->HasLock()) {
                return CComPtr<CLoggerFileIO>();
            }
        }
        sinks.emplace(std::move(key), sink);
        return sink;
    } catch (...) {
        // No memory for the key or the entry: nothing was registered.
        return CComPtr<CLoggerFileIO>();
    }
}

}  // namespace Quillmark
