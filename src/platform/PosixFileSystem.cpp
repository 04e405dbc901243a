#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/FileSystem.h"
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

// Linux writes an O_APPEND descriptor at its end for nothing extra.
FILE* OpenFileStream(const WCHAR* path, const WCHAR* mode) { return _wfopen(path, mode); }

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

bool WriteFileBytes(OsFile file, const void* bytes, size_t count) {
    const int fd = static_cast<int>(file.value);
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // The system call itself: the C library's write() is also a cancellation point and pays
        // two atomic operations a call for that (a quarter of the library's own cost of a line),
        // and a line is better not cancelled halfway, as it never is on Windows.
        const ssize_t written = syscall(SYS_write, fd, next, count);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
    return true;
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
