#pragma once
// What the file sink needs beyond the C runtime: knowing which file a stream or path names,
// replacing moves, and raw writes that leave nothing buffered in the process.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/WinTypes.h"

namespace Quillmark::Platform {

// Same volume and same file index (device and inode) means the same file, whatever the path.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;

    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

struct OpenFileInfo {
    FileIdentity identity;
    // Only regular files have a size that means anything; devices and pipes never rotate.
    bool regular = false;
    int64_t size = 0;
};

// Opens a stream as _wfopen does, except for the sink's binary modes, emptying ("wb", "wbN") and
// appending ("ab", "abN"): with both, every write goes to the end of the file as it is at that
// moment, so a file that another program shortened while it is open gets no run of NUL bytes
// before the next line. Linux opens with O_APPEND (O_TRUNC too for "wb"); Windows keeps a handle
// to a file on disk that may only append, which Windows writes at the end in the same call (the
// C runtime's appending mode would seek to the end before every write instead, a second system
// call per line).
FILE* OpenFileStream(const WCHAR* path, const WCHAR* mode);

bool QueryOpenFile(FILE* stream, OpenFileInfo* info);
bool IdentifyPath(const WCHAR* path, FileIdentity* identity);

// Moves a file onto a name, replacing a file there but never a folder. The source name never names
// anything but the source. On Windows the old target survives a failed move; on Linux it is
// removed first, so that name is briefly empty (and stays so if the rename itself then fails).
int MoveFileReplacing(const WCHAR* from, const WCHAR* to);

// What raw writes go to: a stream's handle on Windows, its descriptor on Linux. Found once per
// open file, since on Windows that takes two calls into the runtime.
struct OsFile {
    intptr_t value = -1;
};
OsFile OsFileOf(FILE* stream);

// Hands all bytes to the operating system (the stream over it must buffer nothing) in as few
// writes as it takes, one for a regular file; false on any error. `written`, when given, receives
// how many bytes were handed over, also when it fails.
bool WriteFileBytes(OsFile file, const void* bytes, size_t count, size_t* written = nullptr);

// Cuts the file back to size (and, where the stream does not append, puts the write position
// there).
bool TruncateFile(FILE* stream, int64_t size);

// Logging must not disturb the caller's error state (errno, and Windows' last error).
class PreservedErrorState {
public:
    PreservedErrorState();
    ~PreservedErrorState();
    PreservedErrorState(const PreservedErrorState&) = delete;
    PreservedErrorState& operator=(const PreservedErrorState&) = delete;

private:
    // Looked up once: on Windows, finding errno is a call into the runtime.
    int* m_errnoLocation;
    int m_errno;
    [[maybe_unused]] DWORD m_lastError;  // Windows only
};

}  // namespace Quillmark::Platform
