/*
 * POSIX versions of the platform hooks: an append-mode probe for writability, errno checked for a
 * broken pipe, stat turned into the FileState that LogFileCheck compares, and the written-byte
 * count read from /proc/self/io.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Command.h"
#include "LogFileCheck.h"

namespace PenholdTool {

bool CanWriteFile(const std::string& path, std::string* reason) {
    // Append mode creates a missing file and never truncates an existing log.
    FILE* const file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

bool ReaderHasGone() { return errno == EPIPE; }

FileState QueryFile(const std::string& path) {
    FileState state;
    struct stat status;
    // Any stat failure reports Missing, the default kind.
    if (stat(path.c_str(), &status) != 0) {
        return state;
    }
    if (S_ISREG(status.st_mode)) {
        state.kind = FileState::Kind::Regular;
        state.volume = static_cast<uint64_t>(status.st_dev);
        state.index = static_cast<uint64_t>(status.st_ino);
        state.size = static_cast<int64_t>(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
        state.kind = FileState::Kind::Folder;
    } else {
        state.kind = FileState::Kind::Other;
    }
    return state;
}

std::optional<uint64_t> BytesWrittenByProcess() {
    // Linux counts, per process, the bytes of every write call that succeeded.
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    // Pairs are read until one keyed "wchar:"; a file that cannot be opened, or one without that
    // key, gives nullopt.
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace PenholdTool
