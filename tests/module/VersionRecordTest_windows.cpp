// The version records of the module and of its C interface, read back the way Windows' own tools
// read them: they carry the version of <penhold/Version.h>, and so does penhold_version().

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "penhold/Version.h"
#include "penhold/penhold_c.h"

namespace {

// The modules sit beside the test executable.
std::wstring ModulePath(const std::wstring& name) {
    // The executable's own full path, from which only the folder is kept.
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Cuts after the last separator of either kind, so "C:\t\host.exe" becomes "C:\t\"; with no
    // separator, npos + 1 is 0 and only the name remains.
    path.erase(path.find_last_of(L"\\/") + 1);
    return path + name;
}

// Widens byte by byte, which keeps the text only for ASCII names such as the module files and
// version strings.
std::wstring Wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

class VersionRecord : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::wstring path = ModulePath(Wide(GetParam()));
        DWORD ignored = 0;
        // A size of 0 means the file has no version record, and GetLastError then says why.
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version record, error " << GetLastError();
        m_record.resize(size);
        // The record is copied whole into m_record, which every query below reads.
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, m_record.data()));
    }

    // The text of a string field in the record's first (and only) language.
    std::wstring Text(const wchar_t* field) {
        struct Translation {
            WORD language;
            WORD codePage;
        };
        Translation* translations = nullptr;
        UINT length = 0;
        // Translation is an array of language and code-page pairs; length is in bytes, so it must
        // hold at least one pair before the first is read.
        if (!VerQueryValueW(m_record.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translations), &length) ||
            length < sizeof(Translation)) {
            return L"<no translation>";
        }
        wchar_t block[64];
        // Each word is written as four hex digits, so language 0x0001 and code page 0x0002 give
        // the block "\StringFileInfo\00010002\" plus the field.
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                 translations[0].codePage, field);
        wchar_t* value = nullptr;
        if (!VerQueryValueW(m_record.data(), block, reinterpret_cast<void**>(&value), &length) ||
            value == nullptr) {
            return L"<missing>";
        }
        return std::wstring(value);
    }

    // VerQueryValueW returns pointers into this buffer, so it must stay unchanged while they are
    // read.
    std::vector<BYTE> m_record;
};

TEST_P(VersionRecord, FixedPartCarriesTheHeadersVersion) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD high = MAKELONG(PENHOLD_VERSION_MINOR, PENHOLD_VERSION_MAJOR);
    const DWORD low = MAKELONG(PENHOLD_VERSION_TWEAK, PENHOLD_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    // The same number as the loaded C interface gives.
    EXPECT_EQ(penhold_version(),
              PENHOLD_VERSION_NUMBER(HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low)));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_P(VersionRecord, StringsNameTheModule) {
    EXPECT_EQ(Text(L"InternalName"), Wide(GetParam()));
    EXPECT_EQ(Text(L"OriginalFilename"), Wide(GetParam()));
    EXPECT_EQ(Text(L"FileVersion"), Wide(PENHOLD_VERSION_STRING));
    EXPECT_EQ(Text(L"ProductVersion"), Wide(PENHOLD_VERSION_STRING));
}

// Each test runs for both the module and its C interface.
INSTANTIATE_TEST_SUITE_P(Modules, VersionRecord,
                         ::testing::Values(PENHOLD_MODULE_FILE, PENHOLD_C_MODULE_FILE));

}  // namespace
