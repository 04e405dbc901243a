#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"

namespace PenholdTool {

bool CanWriteFile(const std::string& path, std::string* reason) {
    FILE* const file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace PenholdTool
