#include <new>

#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"

namespace Quillmark {

CComPtr<CLogger> CLogger::GetLogger(const WCHAR* name) {
    if (name == nullptr) {
        return CComPtr<CLogger>();
    }
    const RegistryScope hold;
    if (!hold.Held()) {
        return CComPtr<CLogger>();
    }
    try {
        LoggerRegistry& loggers = Loggers();
        WideString key(name);
        const LoggerRegistry::iterator found = loggers.find(key);
        if (found != loggers.end()) {
            return found->second;
        }
        CComPtr<CLogger> logger(new (std::nothrow) CLogger);
        // Without memory for its default file name the constructor still completes, but such a
        // logger could never open a file; registering it would lose every line of this name.
        if (!logger || CLoggerState::Of(*logger).fileName.empty()) {
            return CComPtr<CLogger>();
        }
        CLoggerState::Of(*logger).type = key;
        loggers.emplace(std::move(key), logger);
        return logger;
    } catch (...) {
        // An exception must not leave the module; the half-made logger went with its pointer and
        // the name stays unregistered.
        return CComPtr<CLogger>();
    }
}

}  // namespace Quillmark
