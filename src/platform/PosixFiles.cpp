/*
 * Gives the Windows-named wide-character file calls POSIX bodies: each one converts its UTF-16
 * paths to UTF-8 through Utf8Path and then calls the C library or the kernel, with failures
 * reported through errno and Windows-style return values. A null argument gives EINVAL, and a path
 * whose bytes could not be allocated gives ENOMEM.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/PosixPath.h"
#include "platform/WinFiles.h"

using Quillmark::Platform::Utf8Path;

namespace {

// fopen's mode letters are ASCII; "N" (not inherited) becomes glibc's close-on-exec "e".
bool ConvertMode(const WCHAR* mode, char* out, size_t size) {
    size_t used = 0;
    for (; *mode != 0; ++mode) {
        // Each letter needs its own byte, and one byte must stay free for the terminator, so the
        // 16-byte buffer takes at most 15 letters; a single non-ASCII unit rejects the whole mode.
        if (*mode > 0x7F || used + 2 > size) {
            return false;
        }
        out[used++] = *mode == u'N' ? 'e' : static_cast<char>(*mode);
    }
    out[used] = '\0';
    return true;
}

}  // namespace

FILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
    char narrowMode[16];
    if (path == nullptr || mode == nullptr || !ConvertMode(mode, narrowMode, sizeof(narrowMode))) {
        errno = EINVAL;
        return nullptr;
    }
    const Utf8Path file(path);
    if (file.c_str() == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    return fopen(file.c_str(), narrowMode);
}

int _wremove(const WCHAR* path) {
    const Utf8Path file(path);
    if (file.c_str() == nullptr) {
        errno = path == nullptr ? EINVAL : ENOMEM;
        return -1;
    }
    return remove(file.c_str());
}

int _wrename(const WCHAR* from, const WCHAR* to) {
    const Utf8Path source(from);
    const Utf8Path target(to);
    if (source.c_str() == nullptr || target.c_str() == nullptr) {
        errno = from == nullptr || to == nullptr ? EINVAL : ENOMEM;
        return -1;
    }
    // RENAME_NOREPLACE makes the kernel refuse an existing target with EEXIST in one step, and
    // that result is returned below; only EINVAL or ENOSYS lead to the two-step fallback.
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // File systems without no-replace renames: the check and the move are two steps there.
    if (access(target.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(source.c_str(), target.c_str());
}
