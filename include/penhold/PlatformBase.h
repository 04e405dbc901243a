#pragma once
// What the public headers take from the platform: COM's IUnknown and the types of its operations,
// interlocked counting, and the UTF-16 character. Windows supplies the real ones; elsewhere the
// library defines stand-ins of the same sizes and meanings in its own namespace, so a host's own
// BOOL, TRUE or IUnknown (X11, glib, another compatibility layer) never meets them.

// Under MSVC nothing of the C++ library is needed, and nothing is included: a host may build
// without one.
#if !defined(_MSC_VER)
#include <cstdint>
#endif

#ifdef _WIN32

// IUnknown comes with <windows.h>, and so do its macros: a host chooses them (NOMINMAX, NOGDI,
// WIN32_LEAN_AND_MEAN) by defining them before this header or by including <windows.h> first.
#include <unknwn.h>

#define PENHOLD_COMCALL STDMETHODCALLTYPE
#define PENHOLD_TEXT(literal) L##literal
// Static members say their convention: a host's default (MSVC's /Gz, /Gv) would otherwise change
// both how they are called and the names they are imported by.
#define PENHOLD_CDECL __cdecl
// MSVC's member convention, which GCC also gives member functions on i386 Windows: spelt out where
// a member is called by MSVC code.
#if defined(__GNUC__) && defined(__i386__)
#define PENHOLD_THISCALL __attribute__((thiscall))
#else
#define PENHOLD_THISCALL
#endif

namespace Quillmark {

// UTF-16 code units.
typedef wchar_t WideChar;

namespace Com {

using ::GUID;
using ::HRESULT;
using ::IID;
using ::IUnknown;
using ::LONG;
using ::ULONG;

constexpr HRESULT kOk = S_OK;
constexpr HRESULT kFail = E_FAIL;
constexpr HRESULT kPointer = E_POINTER;

inline LONG Increment(LONG volatile* addend) { return InterlockedIncrement(addend); }
inline LONG Decrement(LONG volatile* addend) { return InterlockedDecrement(addend); }

}  // namespace Com
}  // namespace Quillmark

#else

#define PENHOLD_COMCALL
#define PENHOLD_CDECL
#define PENHOLD_TEXT(literal) u##literal

namespace Quillmark {

// UTF-16 code units: wchar_t is 32 bits here, so it cannot carry them.
typedef char16_t WideChar;

namespace Com {

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;

constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);

// Slot order is part of the binary interface: QueryInterface, AddRef, Release.
struct IUnknown {
    virtual HRESULT QueryInterface(const IID& riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

inline LONG Increment(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

inline LONG Decrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

}  // namespace Com
}  // namespace Quillmark

#endif
