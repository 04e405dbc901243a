// The logger class as a host declares it knowing only the documented data model, and nothing of
// Penhold's own header: IUnknown from the SDK; an inline CUnknownTmp with QueryInterface, AddRef,
// Release, the virtual destructor and GetUnknown in that order; CComPtr as ATL lays it out; the
// class imported whole, with its fields (two standard wide strings, the sink, the threshold).
// The one addition is a friend, which changes neither layout nor names: the test reaches the two
// private members through it.
#pragma once

#include <string.h>
#include <windows.h>

namespace ATL {

template <class T>
class CComPtr {
public:
    CComPtr() throw() : p(nullptr) {}
    CComPtr(T* object) throw() : p(object) {
        if (p != nullptr) {
            p->AddRef();
        }
    }
    CComPtr(const CComPtr& other) throw() : p(other.p) {
        if (p != nullptr) {
            p->AddRef();
        }
    }
    ~CComPtr() throw() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator=(T* object) throw() {
        if (object != p) {
            if (object != nullptr) {
                object->AddRef();
            }
            T* const old = p;
            p = object;
            if (old != nullptr) {
                old->Release();
            }
        }
        return p;
    }
    T* operator=(const CComPtr& other) throw() { return *this = other.p; }
    T* operator->() const throw() { return p; }
    operator T*() const throw() { return p; }
    bool operator!() const throw() { return p == nullptr; }

    T* p;
};

}  // namespace ATL

using ATL::CComPtr;

template <class Base>
class CUnknownTmp : public Base {
public:
    CUnknownTmp() : m_refCount(0) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        static const IID unknownId = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
        if (memcmp(&riid, &unknownId, sizeof unknownId) != 0) {
            return E_FAIL;
        }
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refCount); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG remaining = InterlockedDecrement(&m_refCount);
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }
    virtual ~CUnknownTmp() {}
    virtual HRESULT STDMETHODCALLTYPE GetUnknown(IUnknown** unknown) {
        AddRef();
        *unknown = static_cast<IUnknown*>(this);
        return S_OK;
    }

protected:
    LONG m_refCount;
};

class CUnknown : public CUnknownTmp<IUnknown> {};

namespace Quillmark {

class CLoggerFileIO;

// What a current MSVC's std::wstring is in a 32-bit build: a 16-byte buffer or pointer, the size
// and the capacity. The host has no C++ library here; only the size matters to it.
struct WideStringStandIn {
    union {
        wchar_t buffer[8];
        wchar_t* pointer;
    } text;
    size_t size;
    size_t capacity;
};

class __declspec(dllimport) CLogger : public CUnknown {
public:
    static CComPtr<CLogger> GetLogger(const wchar_t* name);

    CLogger();
    CLogger(const CLogger& other);
    virtual ~CLogger();
    CLogger& operator=(const CLogger& other);

    int DirectToFile(const wchar_t* path);
    int SetLogLevel(unsigned long level);
    int WriteLogLine(const wchar_t* text, int level);

private:
    friend struct DocumentedHostAccess;

    int SetType(const wchar_t* type);
    CComPtr<CLoggerFileIO> GetFileIO(const wchar_t* path);

    WideStringStandIn m_fileName;
    WideStringStandIn m_type;
    CComPtr<CLoggerFileIO> m_sink;
    long m_level;
};

}  // namespace Quillmark
