#pragma once
// The C runtime's wide-path file calls. Paths are UTF-16; where the file system takes bytes they
// are converted to UTF-8 with surrogate pairs joined, so a path names the file a Windows host
// means.

#include <cstdio>

#include "platform/WinTypes.h"

#ifndef _WIN32

// The mode is fopen's, with Windows' "N" (handle not inherited) honoured as close-on-exec.
FILE* _wfopen(const WCHAR* path, const WCHAR* mode);
int _wremove(const WCHAR* path);
// Unlike POSIX rename, fails when the target exists, as the Windows runtime does.
int _wrename(const WCHAR* from, const WCHAR* to);

#endif
