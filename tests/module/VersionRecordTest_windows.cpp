// The module's version record, read back the way Windows' own tools read it.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

// The module sits beside the test executable.
std::wstring ModulePath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    path.erase(path.find_last_of(L"\\/") + 1);
    const char* const name = PENHOLD_MODULE_FILE;
    return path + std::wstring(name, name + std::char_traits<char>::length(name));
}

class VersionRecord : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring path = ModulePath();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version record, error " << GetLastError();
        m_record.resize(size);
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
        if (!VerQueryValueW(m_record.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translations), &length) ||
            length < sizeof(Translation)) {
            return L"<no translation>";
        }
        wchar_t block[64];
        swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                 translations[0].codePage, field);
        wchar_t* value = nullptr;
        if (!VerQueryValueW(m_record.data(), block, reinterpret_cast<void**>(&value), &length) ||
            value == nullptr) {
            return L"<missing>";
        }
        return std::wstring(value);
    }

    std::vector<BYTE> m_record;
};

TEST_F(VersionRecord, FixedPartCarriesVersion1001) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(m_record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST_F(VersionRecord, StringsNameTheModule) {
    EXPECT_EQ(Text(L"InternalName"), L"Penhold.dll");
    EXPECT_EQ(Text(L"OriginalFilename"), L"Penhold.dll");
    EXPECT_EQ(Text(L"FileVersion"), L"1.0.0.1");
    EXPECT_EQ(Text(L"ProductVersion"), L"1.0.0.1");
}

}  // namespace
