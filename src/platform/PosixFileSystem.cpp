#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/ModulePin.h"
#include "platform/PosixPath.h"
#include "platform/WinFiles.h"

namespace Quillmark::Platform {

namespace {

FileIdentity IdentityOf(const struct stat& status) {
    FileIdentity identity;
    identity.volume = static_cast<uint64_t>(status.st_dev);
    identity.index = static_cast<uint64_t>(status.st_ino);
    return identity;
}

}  // namespace

// The sink's modes append, the emptying one ("wb") too: another program may shorten the file
// while it is open (logrotate's copytruncate, `: > app.log`), and a descriptor without O_APPEND
// would go on at its old offset, leaving a hole of NUL bytes before the next line. Linux writes an
// O_APPEND descriptor at its end for nothing extra.
FILE* OpenFileStream(const WCHAR* path, const WCHAR* mode) {
    const std::basic_string_view<WCHAR> modeText(mode != nullptr ? mode : PENHOLD_TEXT(""));
    const bool emptying = modeText == PENHOLD_TEXT("wb") || modeText == PENHOLD_TEXT("wbN");
    if (!emptying && modeText != PENHOLD_TEXT("ab") && modeText != PENHOLD_TEXT("abN")) {
        return _wfopen(path, mode);
    }
    const Utf8Path file(path);
    if (file.c_str() == nullptr) {
        errno = path == nullptr ? EINVAL : ENOMEM;
        return nullptr;
    }
    const int flags = O_WRONLY | O_CREAT | O_APPEND | (emptying ? O_TRUNC : 0) |
                      (modeText.back() == PENHOLD_TEXT('N') ? O_CLOEXEC : 0);
    // Tried without waiting first: a FIFO that has no reader yet refuses at once (ENXIO), and the
    // module is kept loaded before the open that waits for one, so that an unload meanwhile does
    // not unmap the code it returns to.
    int fd = open(file.c_str(), flags | O_NONBLOCK, 0666);
    if (fd < 0 && errno == ENXIO) {
        KeepModuleBeforeWaitingOpen();
        fd = open(file.c_str(), flags, 0666);
    } else if (fd >= 0) {
        // Writes wait, as they always did: a line to a full pipe is not to be lost.
        const int status = fcntl(fd, F_GETFL);
        if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
            close(fd);
            errno = EINVAL;
            return nullptr;
        }
    }
    if (fd < 0) {
        return nullptr;
    }
    FILE* stream = fdopen(fd, "ab");
    if (stream == nullptr) {
        const int reason = errno;
        close(fd);
        errno = reason;
    }
    return stream;
}

bool QueryOpenFile(FILE* stream, OpenFileInfo* info) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) {
        return false;
    }
    info->identity = IdentityOf(status);
    info->regular = S_ISREG(status.st_mode);
    info->size = info->regular ? static_cast<int64_t>(status.st_size) : 0;
    return true;
}

bool IdentifyPath(const WCHAR* path, FileIdentity* identity) {
    const Utf8Path file(path);
    struct stat status;
    if (file.c_str() == nullptr || stat(file.c_str(), &status) != 0) {
        return false;
    }
    *identity = IdentityOf(status);
    return true;
}

int MoveFileReplacing(const WCHAR* from, const WCHAR* to) {
    const Utf8Path source(from);
    const Utf8Path target(to);
    if (source.c_str() == nullptr || target.c_str() == nullptr) {
        return 0;
    }
    // Nothing to move: the old target stays.
    struct stat status;
    if (lstat(source.c_str(), &status) != 0) {
        return 0;
    }
    // The old target goes first, then the file is renamed onto the free name. A rename over an
    // existing file would make ext4 allocate every delayed block of the moved file first,
    // milliseconds for a full log; and, unlike swapping the two names, this never lets the source
    // name show the old target to a reader that opens it meanwhile: the target name is briefly
    // empty instead. A folder under the target name is left alone, and the rename fails on it.
    if (lstat(target.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        // Should the removal fail, the rename replaces the target or fails by itself.
        static_cast<void>(unlink(target.c_str()));
    }
    return rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
}

OsFile OsFileOf(FILE* stream) { return OsFile{fileno(stream)}; }

bool WriteFileBytes(OsFile file, const void* bytes, size_t count, size_t* written) {
    const int fd = static_cast<int>(file.value);
    const char* const first = static_cast<const char*>(bytes);
    size_t done = 0;
    bool ok = true;
    while (done < count) {
        // The system call itself: the C library's write() is also a cancellation point and pays
        // two atomic operations a call for that (a quarter of the library's own cost of a line),
        // and a line is better not cancelled halfway, as it never is on Windows.
        const ssize_t result = syscall(SYS_write, fd, first + done, count - done);
        if (result <= 0) {
            if (result < 0 && errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        done += static_cast<size_t>(result);
    }
    if (written != nullptr) {
        *written = done;
    }
    return ok;
}

bool TruncateFile(FILE* stream, int64_t size) {
    const int fd = fileno(stream);
    return ftruncate(fd, static_cast<off_t>(size)) == 0 &&
           lseek(fd, static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size);
}

PreservedErrorState::PreservedErrorState()
    : m_errnoLocation(&errno), m_errno(*m_errnoLocation), m_lastError(0) {}

PreservedErrorState::~PreservedErrorState() { *m_errnoLocation = m_errno; }

}  // namespace Quillmark::Platform
