#include <windows.h>

#include <string>

#include "ModuleHost.h"

namespace PenholdTest {

namespace {

std::wstring WideName(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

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
    // A member function: the object goes in ECX on 32-bit Windows.
    typedef int(__attribute__((thiscall)) * WriteLogLineEntry)(void* logger, const wchar_t* text,
                                                               int level);
    const auto write = reinterpret_cast<WriteLogLineEntry>(reinterpret_cast<void*>(
        GetProcAddress(module, "_ZN9Quillmark7CLogger12WriteLogLineEPKwi")));
    if (write == nullptr) {
        return -1;
    }
    const std::wstring wide(text.begin(), text.end());
    return write(logger, wide.c_str(), level);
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
