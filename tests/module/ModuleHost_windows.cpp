#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ModuleHost.h"

namespace PenholdTest {

namespace {

std::wstring WideName(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Stands for Quillmark::CLogger, whose header the host does not include.
struct Logger {
    int WriteLogLine(const wchar_t* text, int level);
};
typedef int (Logger::*WriteLogLineEntry)(const wchar_t*, int);

}  // namespace

void* LoadModule(const char* file, std::string* error) {
    const HMODULE module = LoadLibraryW(WideName(file).c_str());
    if (module == nullptr) {
        *error = "LoadLibraryW failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}

void* FindEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool UnloadModule(void* module) { return FreeLibrary(static_cast<HMODULE>(module)) != FALSE; }

bool IsModuleLoaded(const char* file) {
    return GetModuleHandleW(WideName(file).c_str()) != nullptr;
}

int WriteLineInModule(const char* file, void* logger, const std::string& text, int level) {
    const HMODULE module = GetModuleHandleW(WideName(file).c_str());
    if (module == nullptr) {
        return -1;
    }
    void* const entry =
        reinterpret_cast<void*>(GetProcAddress(module, "_ZN9Quillmark7CLogger12WriteLogLineEPKwi"));
    if (entry == nullptr) {
        return -1;
    }
    // Called as the member function it is (on 32-bit Windows the object goes in ECX): a pointer
    // to a non-virtual member is the function's address and an adjustment of 0.
    const struct {
        void* function;
        ptrdiff_t adjustment;
    } raw = {entry, 0};
    static_assert(sizeof(WriteLogLineEntry) == sizeof(raw), "a member pointer is two words");
    WriteLogLineEntry write;
    std::memcpy(&write, &raw, sizeof(write));
    const std::wstring wide(text.begin(), text.end());
    return (static_cast<Logger*>(logger)->*write)(wide.c_str(), level);
}

bool IsFileOpen(const std::string& path) {
    // An open that shares nothing fails while any other handle has the file open.
    const HANDLE file = CreateFileW(WideName(path.c_str()).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

}  // namespace PenholdTest
