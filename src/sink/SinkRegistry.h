#pragma once

#include "penhold/ComPtr.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

// The sink that already has the file at path open, if any, whatever path string it was opened
// with: one file must never be open in two sinks, each emptying it and overwriting the other.
// Call with the registry lock held.
CComPtr<CLoggerFileIO> FindSinkHoldingFile(const WCHAR* path);

}  // namespace Quillmark
