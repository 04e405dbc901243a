#include "sink/SinkRegistry.h"

#include <new>

#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"

namespace Quillmark {

CComPtr<CLoggerFileIO> FindSinkHoldingFile(const Platform::FileIdentity& identity) {
    for (const auto& entry : Sinks()) {
        if (entry.second->HoldsFile(identity)) {
            return entry.second;
        }
    }
    return CComPtr<CLoggerFileIO>();
}

namespace {

// The sink registered for the path string, if any; false when the library is closed.
bool FindRegistered(const WideString& key, CComPtr<CLoggerFileIO>* sink) {
    const RegistryScope hold;
    if (!hold.Held()) {
        return false;
    }
    const SinkRegistry::iterator found = Sinks().find(key);
    if (found != Sinks().end()) {
        *sink = found->second;
    }
    return true;
}

}  // namespace

CComPtr<CLoggerFileIO> CLogger::GetFileIO(const WCHAR* path) {
    if (path == nullptr) {
        return CComPtr<CLoggerFileIO>();
    }
    try {
        WideString key(path);
        CComPtr<CLoggerFileIO> sink;
        if (!FindRegistered(key, &sink) || sink) {
            return sink;
        }
        // A new path string for a file that is open already writes through that file's sink.
        // Which file it names is asked with no lock held: a stat may wait on a hung share.
        Platform::FileIdentity identity;
        const bool known = Platform::IdentifyPath(path, &identity);
        const RegistryScope hold;
        if (!hold.Held()) {
            return CComPtr<CLoggerFileIO>();
        }
        SinkRegistry& sinks = Sinks();
        const SinkRegistry::iterator found = sinks.find(key);
        if (found != sinks.end()) {
            // Registered by another thread meanwhile.
            return found->second;
        }
        if (known) {
            sink = FindSinkHoldingFile(identity);
        }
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
