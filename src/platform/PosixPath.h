#pragma once
// A UTF-16 path as the bytes a POSIX file system takes. Surrogate pairs become one four-byte
// character; a lone surrogate keeps its three-byte form so that no path is silently changed.
// Never throws: file calls run inside logging calls that must not.

#include <cstddef>

#include "platform/WinTypes.h"

namespace Quillmark::Platform {

class Utf8Path {
public:
    explicit Utf8Path(const WCHAR* path);
    ~Utf8Path();
    Utf8Path(const Utf8Path&) = delete;
    Utf8Path& operator=(const Utf8Path&) = delete;

    // Null when the path was null or no memory could be had for a long one.
    const char* c_str() const { return m_bytes; }

private:
    char m_inline[512];
    char* m_heap = nullptr;
    const char* m_bytes = nullptr;
};

}  // namespace Quillmark::Platform
