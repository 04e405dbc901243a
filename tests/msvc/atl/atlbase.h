// A stand-in for ATL's <atlbase.h>, which is not available here: ATL's CComPtr in its namespace,
// with ATL's layout (one member, p) and the members hosts use, and ATL's default
// `using namespace ATL;`. Enough to show that an ATL host and Penhold's header agree.
#pragma once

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
    CComPtr(const CComPtr& other) throw() : CComPtr(other.p) {}
    ~CComPtr() throw() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator->() const throw() { return p; }
    operator T*() const throw() { return p; }

    T* p;
};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
