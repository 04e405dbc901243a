#pragma once
// The process-wide objects, made when the module loads and destroyed in reverse when it unloads.

#include <map>

#include "foundation/Locker.h"
#include "penhold/ComPtr.h"
#include "penhold/Penhold.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

typedef std::map<WideString, CComPtr<CLogger>> LoggerRegistry;
typedef std::map<WideString, CComPtr<CLoggerFileIO>> SinkRegistry;

// The one lock over both registries and the writing of every line; re-entrant. Null when it could
// not be created or the module is being torn down: callers then fail instead of racing.
CLocker* RegistryLock();

// Only to be touched while holding the registry lock.
LoggerRegistry& Loggers();
SinkRegistry& Sinks();

}  // namespace Quillmark
