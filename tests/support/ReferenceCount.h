#pragma once
// A live object's reference count, read without disturbing it.

#include "penhold/Unknown.h"

namespace PenholdTest {

// The object must hold at least one reference: a zero count would destroy it here.
inline ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace PenholdTest
