#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Command.h"
#include "Utf8.h"

namespace PenholdTool {

bool CanWriteFile(const std::string& path, std::string* reason) {
    const WideString widePath = DecodeUtf8(path);
    FILE* const file = _wfopen(widePath.c_str(), L"ab");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace PenholdTool
