#pragma once
// What a test host needs to load and unload a library at run time and to see which files the
// process has open; one implementation per platform.

#include <string>

namespace PenholdTest {

// `file` is a path on Linux and a file name beside the executable on Windows. Null on failure,
// with the loader's message in *error.
void* LoadModule(const char* file, std::string* error);
void* FindEntry(void* module, const char* name);
bool UnloadModule(void* module);
// Whether the library is mapped in this process now; asking does not load it.
bool IsModuleLoaded(const char* file);

// Calls Quillmark::CLogger::WriteLogLine of the loaded module directly, so that no other module's
// code is on the calling thread's stack; the text is ASCII. -1 when the module or the entry
// cannot be found.
int WriteLineInModule(const char* file, void* logger, const std::string& text, int level);

// Whether any handle of this process has the file open.
bool IsFileOpen(const std::string& path);

}  // namespace PenholdTest
