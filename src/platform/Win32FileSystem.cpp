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

// What the C runtime would set errno to for the failure of an open; the sink tells a lack of
// memory apart from every other reason.
int ErrnoOfOpen(DWORD error) {
    switch (error) {
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NO_SYSTEM_RESOURCES:
            return ENOMEM;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        default:
            return EINVAL;
    }
}

// Closes what an open that failed had made, keeping the reason for the caller in errno.
HANDLE Failed(HANDLE handle) {
    const DWORD error = GetLastError();
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    errno = ErrnoOfOpen(error);
    return INVALID_HANDLE_VALUE;
}

// Opens a log file as the runtime's _wopen would (write access, read and write sharing), then
// keeps, for a file on disk, a handle that may only append: Windows writes each line at the end
// of the file as it is at that moment, in the same call, so when another program shortens the
// file (its write sharing allows that: a copytruncate rotation, `type nul > app.log`), the next
// line goes to the new end rather than after a run of zeros. Devices and pipes keep write access,
// which their writes need (to a pipe, append access means "create an instance").
HANDLE OpenLogHandle(const WCHAR* path, bool emptying, bool inheritable) {
    SECURITY_ATTRIBUTES security = {sizeof(SECURITY_ATTRIBUTES), nullptr,
                                    inheritable ? TRUE : FALSE};
    const HANDLE full =
        CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                    emptying ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (full == INVALID_HANDLE_VALUE) {
        return Failed(full);
    }
    if (GetFileType(full) != FILE_TYPE_DISK) {
        return full;
    }
    HANDLE appending = INVALID_HANDLE_VALUE;
    const HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, full, self, &appending,
                         FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         inheritable ? TRUE : FALSE, 0)) {
        return Failed(full);
    }
    CloseHandle(full);
    return appending;
}

}  // namespace

FILE* OpenFileStream(const WCHAR* path, const WCHAR* mode) {
    const bool emptying = std::wcscmp(mode, L"wb") == 0 || std::wcscmp(mode, L"wbN") == 0;
    if (!emptying && std::wcscmp(mode, L"ab") != 0 && std::wcscmp(mode, L"abN") != 0) {
        return _wfopen(path, mode);
    }
    const HANDLE handle = OpenLogHandle(path, emptying, mode[2] != L'N');
    if (handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    // Binary, and without the runtime's own appending, which would move to the end before every
    // write: the handle does that by itself (and the lines go to the handle directly anyway).
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        errno = ENOMEM;
        return nullptr;
    }
    FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        const int reason = errno;
        _close(fd);
        errno = reason;
    }
    return stream;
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

bool WriteFileBytes(OsFile file, const void* bytes, size_t count, size_t* written) {
    // Straight to the system: the stream is unbuffered and binary, so the runtime would only add
    // its two locks to the same WriteFile.
    const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
    const char* const first = static_cast<const char*>(bytes);
    size_t done = 0;
    bool ok = true;
    while (done < count) {
        const size_t left = count - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD wrote = 0;
        const BOOL result = WriteFile(handle, first + done, chunk, &wrote, nullptr);
        done += wrote;
        if (!result || wrote == 0) {
            ok = false;
            break;
        }
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

bool TruncateFile(FILE* stream, int64_t size) {
    clearerr(stream);
    // A log file's handle may only append: the cut goes through a second handle to the same file.
    const HANDLE writer =
        ReOpenFile(OsHandle(stream), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
    if (writer == INVALID_HANDLE_VALUE) {
        return false;
    }
    LARGE_INTEGER at;
    at.QuadPart = size;
    const bool cut = SetFilePointerEx(writer, at, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
    CloseHandle(writer);
    return cut;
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
