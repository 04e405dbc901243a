#pragma once

#include "penhold/ComPtr.h"
#include "platform/FileSystem.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

// The sink that has the file of this identity open, if any, whatever path string it was opened
// with: one file must never be open in two sinks, each emptying it and overwriting the other.
// Call with the registry lock held; it asks nothing of the file system.
CComPtr<CLoggerFileIO> FindSinkHoldingFile(const Platform::FileIdentity& identity);

}  // namespace Quillmark
