#pragma once
// The Windows base types, COM identifiers and wide text the library is written against. Windows
// supplies them; elsewhere this header gives the library's own sources the names of the stand-ins
// that the public header keeps in its namespace, and defines the rest. Hosts never see this file.

#include <cstdint>
#include <string>

#include "penhold/PlatformBase.h"

#ifdef _WIN32

#include <windows.h>

#else

using Quillmark::Com::GUID;
using Quillmark::Com::HRESULT;
using Quillmark::Com::IID;
using Quillmark::Com::IUnknown;
using Quillmark::Com::LONG;
using Quillmark::Com::ULONG;

typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef int BOOL;
typedef void* HANDLE;
typedef Quillmark::WideChar WCHAR;
typedef const IID& REFIID;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
constexpr HRESULT S_OK = Quillmark::Com::kOk;
constexpr HRESULT E_FAIL = Quillmark::Com::kFail;

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define STDMETHODCALLTYPE

#endif

// Wide text as the library stores it: UTF-16 code units compared one by one.
typedef std::basic_string<WCHAR> WideString;
