#pragma once
// The reference-counting base of every shared object. Header-only: hosts that hold loggers use it
// through the virtual table, and the module exports nothing of it.

#if !defined(_MSC_VER)
#include <cstring>
#endif

#include "PlatformBase.h"

// Windows' IUnknown has no virtual destructor; this class adds one, so deleting through it is safe.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

template <class Base>
class CUnknownTmp : public Base {
public:
    CUnknownTmp() noexcept : m_refCount(0) {}

    // A copy is a new object that nobody holds yet; copying the count could free an object that
    // is still referenced.
    CUnknownTmp(const CUnknownTmp&) noexcept : Base(), m_refCount(0) {}

    // The count belongs to the object, not to its value.
    CUnknownTmp& operator=(const CUnknownTmp&) noexcept { return *this; }

    Quillmark::Com::HRESULT PENHOLD_COMCALL QueryInterface(const Quillmark::Com::IID& riid,
                                                           void** object) override {
        if (object == nullptr) {
            return Quillmark::Com::kPointer;
        }
        if (!IsUnknownId(riid)) {
            return Quillmark::Com::kFail;
        }
        AddRef();
        *object = static_cast<Quillmark::Com::IUnknown*>(this);
        return Quillmark::Com::kOk;
    }

    Quillmark::Com::ULONG PENHOLD_COMCALL AddRef() override {
        return static_cast<Quillmark::Com::ULONG>(Quillmark::Com::Increment(&m_refCount));
    }

    Quillmark::Com::ULONG PENHOLD_COMCALL Release() override {
        const Quillmark::Com::LONG remaining = Quillmark::Com::Decrement(&m_refCount);
        if (remaining == 0) {
            delete this;
        }
        return static_cast<Quillmark::Com::ULONG>(remaining);
    }

#if defined(_WIN32) && !defined(_MSC_VER)
    // One table serves hosts of both compilers (an object made by the module may be used by MSVC
    // code and by mingw-w64 code in one process). MSVC gives the virtual destructor one slot, its
    // deleting destructor, and GetUnknown follows it; GCC would give the destructor two slots
    // there. So for GCC the destructor is declared after GetUnknown (slots 5 and 6), and slot 3
    // holds this, MSVC's deleting destructor: __thiscall like every GCC member function on i386,
    // taking MSVC's flags (bit 0 frees, bit 1 is delete[]) and returning what the caller may free.
    // Only MSVC code calls it; a class whose arrays MSVC code deletes handles bit 1 (CLogger does).
    // A table that MSVC makes (for a class an MSVC host derives) ends at slot 4: GCC code
    // releases such objects, and never deletes or destroys them through a pointer.
private:
    virtual void* PENHOLD_THISCALL DeleteForMsvc(unsigned flags) {
        void* const self = this;
        if ((flags & 1u) != 0) {
            delete this;
        } else {
            this->~CUnknownTmp();
        }
        return self;
    }

public:
#else
    // Slot 3 under MSVC (its deleting destructor), slots 3 and 4 under GCC elsewhere.
    virtual ~CUnknownTmp() {}

#endif
    virtual Quillmark::Com::HRESULT PENHOLD_COMCALL GetUnknown(Quillmark::Com::IUnknown** unknown) {
        AddRef();
        *unknown = static_cast<Quillmark::Com::IUnknown*>(this);
        return Quillmark::Com::kOk;
    }

#if defined(_WIN32) && !defined(_MSC_VER)
    virtual ~CUnknownTmp() {}
#endif

private:
    static bool PENHOLD_CDECL IsUnknownId(const Quillmark::Com::IID& riid) noexcept {
#if defined(_MSC_VER)
        // Field by field, with no library call and no use of kUnknownId (which C++14, MSVC's
        // default, would need defined out of line).
        const unsigned char* const tail = riid.Data4;
        return riid.Data1 == 0 && riid.Data2 == 0 && riid.Data3 == 0 && tail[0] == 0xC0 &&
               tail[1] == 0 && tail[2] == 0 && tail[3] == 0 && tail[4] == 0 && tail[5] == 0 &&
               tail[6] == 0 && tail[7] == 0x46;
#else
        return std::memcmp(&riid, &kUnknownId, sizeof(kUnknownId)) == 0;
#endif
    }

    // IID_IUnknown's value, kept here so that hosts need no COM library to link.
    static constexpr Quillmark::Com::IID kUnknownId = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    Quillmark::Com::LONG volatile m_refCount;
};

class CUnknown : public CUnknownTmp<Quillmark::Com::IUnknown> {};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
