#pragma once
// The virtual table that Penhold.dll's loggers carry: one that MSVC and GCC callers both read
// correctly (SharedTable.cpp). Only the DLL has one; the static library for the tests, and Linux,
// keep the compiler's own.

namespace Quillmark {

class CLogger;

#if defined(PENHOLD_SHARED_TABLE)
// Called at the end of each constructor: points the new logger at the shared table.
void AdoptSharedTable(CLogger& logger) noexcept;
#else
inline void AdoptSharedTable(CLogger&) noexcept {}
#endif

}  // namespace Quillmark
