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

bool QueryOpenFile(FILE* stream, OpenFileInfo* info);
bool IdentifyPath(const WCHAR* path, FileIdentity* identity);

// Moves a file onto a name, replacing a file there but never a folder. The source name never names
// anything but the source. On Windows the old target survives a failed move; on Linux it is
// removed first, so that name is briefly empty (and stays so if the rename itself then fails).
int MoveFileReplacing(const WCHAR* from, const WCHAR* to);

// Hands all bytes to the operating system (the stream itself buffers nothing); false on any error.
bool WriteFileBytes(FILE* stream, const void* bytes, size_t count);

// Cuts the file back to size and puts the write position there.
bool TruncateFile(FILE* stream, int64_t size);

// Logging must not disturb the caller's error state (errno, and Windows' last error).
class PreservedErrorState {
public:
    PreservedErrorState();
    ~PreservedErrorState();
    PreservedErrorState(const PreservedErrorState&) = delete;
    PreservedErrorState& operator=(const PreservedErrorState&) = delete;

private:
    int m_errno;
    [[maybe_unused]] DWORD m_lastError;  // Windows only
};

}  // namespace Quillmark::Platform
