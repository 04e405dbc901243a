/*
 * Helpers for per-test folders and file bytes. TempFolder makes a uniquely named folder under the
 * working directory and removes its tree when destroyed, and Path and WidePath name files inside
 * it. The free functions read, write, test and remove files, reporting failure by result through
 * std::error_code instead of exceptions.
 */
#include "support/TestFiles.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace PenholdTest {

namespace fs = std::filesystem;

namespace {

// Counts folders made in this process, so two made at the same clock tick still differ.
std::atomic<unsigned> g_folderCount{0};

}  // namespace

TempFolder::TempFolder() {
    const std::string base =
        "tmp-" +
        std::to_string(static_cast<unsigned long>(
            fs::file_time_type::clock::now().time_since_epoch().count() % 1000000007)) +
        "-" + std::to_string(g_folderCount++);
    std::error_code error;
    // A failure is ignored here; m_path is set either way.
    fs::create_directories(base, error);
    m_path = base;
}

TempFolder::~TempFolder() { RemoveTree(m_path); }

std::string TempFolder::Path(const std::string& name) const {
    // Path() is the folder itself; Path("a.log") is the folder, a slash, then a.log.
    return name.empty() ? m_path : m_path + "/" + name;
}

WideString TempFolder::WidePath(const std::string& name) const { return Widen(Path(name)); }

// Decodes by the lead byte alone and checks no continuation byte. For "é", bytes C3 A9: lead C3
// gives c = 3 with one extra byte, then (3 << 6) | 0x29 = 0xE9.
WideString Widen(const std::string& utf8) {
    WideString out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        uint32_t c = lead;
        size_t extra = 0;
        if (lead >= 0xF0) {
            c = lead & 0x07;
            extra = 3;
        } else if (lead >= 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else if (lead >= 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        }
        for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += extra + 1;
        // U+1F600 becomes 0xF600 after the subtraction, giving 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<WCHAR>(0xD800 + (c >> 10)));
            out.push_back(static_cast<WCHAR>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<WCHAR>(c));
        }
    }
    return out;
}

WideString Units(std::initializer_list<uint16_t> units) {
    WideString text;
    for (const uint16_t unit : units) {
        text.push_back(static_cast<WCHAR>(unit));
    }
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that could not be opened streams no bytes, so the result is empty.
    bytes << in.rdbuf();
    return bytes.str();
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool MakeFolder(const std::string& path) {
    std::error_code error;
    return fs::create_directories(path, error) || fs::is_directory(path, error);
}

bool RemoveTree(const std::string& path) {
    std::error_code error;
    fs::remove_all(path, error);
    return !error;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace PenholdTest
