#pragma once
// Whether a line reached the log file. The library reports nothing about its writes, so the
// command looks at the file from outside: a regular file must have grown by the line (or, after a
// rotation, a fresh file under the same name must hold it; a file another program shortened is
// taken on trust); for a device or a pipe, the process must have handed bytes to the system
// during the call.

#include <cstdint>
#include <optional>
#include <string>

namespace PenholdTool {

struct FileState {
    enum class Kind { Missing, Regular, Folder, Other };
    Kind kind = Kind::Missing;
    // Regular files only.
    uint64_t volume = 0;
    uint64_t index = 0;
    int64_t size = 0;
};

// One implementation per platform; the path is UTF-8.
FileState QueryFile(const std::string& path);
// Bytes this process has handed to write calls that succeeded, where the system counts them.
std::optional<uint64_t> BytesWrittenByProcess();

class LogFileCheck {
public:
    explicit LogFileCheck(std::string path) : m_path(std::move(path)) {}

    void BeforeLine();
    // False when the line written since BeforeLine is not in the file. A device or pipe whose
    // writes cannot be counted here is taken on trust.
    bool LineArrived() const;

private:
    std::string m_path;
    FileState m_before;
    std::optional<uint64_t> m_writtenBefore;
};

}  // namespace PenholdTool
