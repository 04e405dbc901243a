#pragma once
// Holds one counted reference. The new reference is always taken before the old one is given up,
// so assigning an object that only the old one keeps alive is safe.
//
// Under MSVC the holder is ATL's own name, ATL::CComPtr, and this header only declares it: ATL
// hosts (and MFC ones) bring it with <atlbase.h> and its `using namespace ATL;`, before or after
// this header, and a second, global template would make every `CComPtr` of theirs ambiguous. The
// logger's holder is defined here all the same, as ATL::CComPtr<Quillmark::CLogger> (Penhold.h),
// so a host without ATL gets it too; `using ATL::CComPtr;` names the same template at global scope,
// which is no ambiguity beside ATL's using-directive.

#if defined(_MSC_VER)

// ATL says `class`; a stand-in that says `struct` is the same template, and only warned about.
// These bracket every declaration of ATL's CComPtr here.
#if defined(__clang__)
#define PENHOLD_ATL_TAGS_BEGIN \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wmismatched-tags\"")
#define PENHOLD_ATL_TAGS_END _Pragma("clang diagnostic pop")
#else
#define PENHOLD_ATL_TAGS_BEGIN __pragma(warning(push)) __pragma(warning(disable : 4099))
#define PENHOLD_ATL_TAGS_END __pragma(warning(pop))
#endif

PENHOLD_ATL_TAGS_BEGIN
namespace ATL {
template <class T>
class CComPtr;
}  // namespace ATL
PENHOLD_ATL_TAGS_END

using ATL::CComPtr;

#else

template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}

    CComPtr(T* object) noexcept : p(object) {
        if (p != nullptr) {
            p->AddRef();
        }
    }

    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}

    ~CComPtr() {
        if (p != nullptr) {
            p->Release();
        }
    }

    CComPtr& operator=(T* object) noexcept {
        if (object != p) {
            if (object != nullptr) {
                object->AddRef();
            }
            // Stored before the release: a destructor run by it may look at this pointer.
            T* const old = p;
            p = object;
            if (old != nullptr) {
                old->Release();
            }
        }
        return *this;
    }

    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }

    T* operator->() const noexcept { return p; }
    operator T*() const noexcept { return p; }
    bool operator!() const noexcept { return p == nullptr; }

    T* p;
};

#endif
