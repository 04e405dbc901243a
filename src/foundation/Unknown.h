#pragma once
// The reference-counting base of every shared object. Header-only: hosts that hold loggers use it
// through the virtual table, and the module exports nothing of it.

#include <cstring>

#include "platform/Interlocked.h"
#include "platform/WinTypes.h"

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

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (std::memcmp(&riid, &kUnknownId, sizeof(kUnknownId)) != 0) {
            return E_FAIL;
        }
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&m_refCount));
    }

    ULONG STDMETHODCALLTYPE Release() override {
        const LONG remaining = InterlockedDecrement(&m_refCount);
        if (remaining == 0) {
            delete this;
        }
        return static_cast<ULONG>(remaining);
    }

    virtual ~CUnknownTmp() {}

    virtual HRESULT STDMETHODCALLTYPE GetUnknown(IUnknown** unknown) {
        AddRef();
        *unknown = static_cast<IUnknown*>(this);
        return S_OK;
    }

private:
    // IID_IUnknown's value, kept here so that hosts need no COM library to link.
    static constexpr IID kUnknownId = {
        0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    LONG volatile m_refCount;
};

class CUnknown : public CUnknownTmp<IUnknown> {};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
