#pragma once
// The Windows base types, COM identifiers and wide text the library is written against. Windows
// supplies them; elsewhere this header defines stand-ins with the same sizes and meanings.

#include <cstdint>
#include <string>

#ifdef _WIN32

#include <unknwn.h>
#include <windows.h>

#define PENHOLD_TEXT(literal) L##literal

#else

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef int32_t HRESULT;
typedef void* HANDLE;
// UTF-16 code units: wchar_t is 32 bits here, so it cannot carry them.
typedef char16_t WCHAR;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define STDMETHODCALLTYPE

// Slot order is part of the binary interface: QueryInterface, AddRef, Release.
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};

#define PENHOLD_TEXT(literal) u##literal

#endif

// Wide text as the library stores it: UTF-16 code units compared one by one.
typedef std::basic_string<WCHAR> WideString;
