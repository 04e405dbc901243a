#pragma once
// Test folders and files. Every test that touches the file system works in a folder of its own,
// made fresh and removed afterwards, and names files relative to it.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/WinTypes.h"

namespace PenholdTest {

// A fresh folder under the working directory; removed with its contents when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path with a file name appended: as bytes, and as UTF-16 for the library.
    std::string Path(const std::string& name = std::string()) const;
    WideString WidePath(const std::string& name = std::string()) const;

private:
    std::string m_path;
};

// ASCII or UTF-8 to UTF-16 (pairs for characters beyond the BMP), for building test input.
WideString Widen(const std::string& utf8);
// Code units as they are, lone surrogates included.
WideString Units(std::initializer_list<uint16_t> units);

// The whole file as bytes; empty when it does not exist.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
bool MakeFolder(const std::string& path);
bool RemoveTree(const std::string& path);
// Writes bytes, replacing the file.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace PenholdTest
