#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "LogFileCheck.h"
#include "text/Utf8.h"

namespace PenholdTool {

using Quillmark::DecodeUtf8;
using Quillmark::Utf16Text;

bool CanWriteFile(const std::string& path, std::string* reason) {
    const Utf16Text widePath = DecodeUtf8(path);
    FILE* const file = _wfopen(widePath.c_str(), L"ab");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

bool ReaderHasGone() {
    // Not every C runtime turns a closed pipe into EPIPE; the system's own error says it.
    const DWORD error = GetLastError();
    return errno == EPIPE || error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

FileState QueryFile(const std::string& path) {
    FileState state;
    const Utf16Text widePath = DecodeUtf8(path);
    // No access rights asked for, and every sharing allowed: the library's own handle and its
    // moves at rotation are not disturbed.
    const HANDLE handle =
        CreateFileW(widePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return state;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        state.kind = FileState::Kind::Other;
    } else if (GetFileInformationByHandle(handle, &information)) {
        if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            state.kind = FileState::Kind::Folder;
        } else {
            state.kind = FileState::Kind::Regular;
            state.volume = information.dwVolumeSerialNumber;
            state.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
            state.size = static_cast<int64_t>((uint64_t{information.nFileSizeHigh} << 32) |
                                              information.nFileSizeLow);
        }
    }
    CloseHandle(handle);
    return state;
}

std::optional<uint64_t> BytesWrittenByProcess() {
    // Devices and pipes as the log (NUL, a named pipe) are taken on trust here.
    return std::nullopt;
}

}  // namespace PenholdTool
