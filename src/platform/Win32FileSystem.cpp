#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "platform/FileSystem.h"
#include "platform/Win32ThreadRecord.h"

namespace Quillmark::Platform {

namespace {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return identity;
}

HANDLE OsHandle(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// Closes a descriptor whose stream could not be made, keeping the reason for the caller.
FILE* Abandon(int fd) {
    const int reason = errno;
    _close(fd);
    errno = reason;
    return nullptr;
}

}  // namespace

FILE* OpenFileStream(const WCHAR* path, const WCHAR* mode) {
    const bool inheritable = std::wcscmp(mode, L"ab") == 0;
    if (!inheritable && std::wcscmp(mode, L"abN") != 0) {
        return _wfopen(path, mode);
    }
    // What _wfopen does for "ab", the same sharing included, less the append flag.
    const int fd = _wopen(path, _O_WRONLY | _O_CREAT | _O_BINARY | (inheritable ? 0 : _O_NOINHERIT),
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return nullptr;
    }
    // Devices and pipes have no end to move to; the runtime's appending writes ignore that too.
    if (_lseeki64(fd, 0, SEEK_END) < 0 &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK) {
        return Abandon(fd);
    }
    FILE* stream = _fdopen(fd, "wb");
    return stream != nullptr ? stream : Abandon(fd);
}

bool QueryOpenFile(FILE* stream, OpenFileInfo* info) {
    const HANDLE handle = OsHandle(stream);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    info->regular = GetFileType(handle) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION information;
    if (info->regular && GetFileInformationByHandle(handle, &information)) {
        info->identity = IdentityOf(information);
        info->size = static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) |
                                          information.nFileSizeLow);
    } else {
        info->regular = false;
        info->size = 0;
    }
    return true;
}

bool IdentifyPath(const WCHAR* path, FileIdentity* identity) {
    // Opening a named pipe connects to one of its server's instances, often the only one, which
    // the open for writing that follows would then not find; and a pipe has no identity to share.
    if (_wcsnicmp(path, L"\\\\.\\pipe\\", 9) == 0) {
        return false;
    }
    // No access rights asked for: this only reads the file's identity, whoever holds it open.
    const HANDLE handle =
        CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (known) {
        *identity = IdentityOf(information);
    }
    return known;
}

int MoveFileReplacing(const WCHAR* from, const WCHAR* to) {
    return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

OsFile OsFileOf(FILE* stream) {
    return OsFile{static_cast<intptr_t>(_get_osfhandle(_fileno(stream)))};
}

bool WriteFileBytes(OsFile file, const void* bytes, size_t count) {
    // Straight to the system: the stream is unbuffered and binary, so the runtime would only add
    // its two locks to the same WriteFile.
    const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(handle, next, chunk, &written, nullptr) || written == 0) {
            return false;
        }
        next += written;
        count -= written;
    }
    return true;
}

bool TruncateFile(FILE* stream, int64_t size) {
    clearerr(stream);
    const int fd = _fileno(stream);
    return _chsize_s(fd, size) == 0 && _lseeki64(fd, size, SEEK_SET) == size;
}

PreservedErrorState::PreservedErrorState()
    : m_errnoLocation(ThreadErrnoLocation()),
      m_errno(*m_errnoLocation),
      m_lastError(GetLastError()) {}

PreservedErrorState::~PreservedErrorState() {
    *m_errnoLocation = m_errno;
    SetLastError(m_lastError);
}

}  // namespace Quillmark::Platform
