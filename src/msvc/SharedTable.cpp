// The one virtual table of Penhold.dll's loggers, read alike by hosts of both compilers: GCC's own
// table of CLogger, laid out by the header (include/penhold/Unknown.h) so that MSVC reads it too.
//
//   slot  GCC (mingw-w64 hosts, the module)   MSVC hosts
//   0-2   QueryInterface, AddRef, Release (__stdcall, `this` on the stack: alike)
//   3     DeleteForMsvc, never called          the deleting destructor: __thiscall, a flags
//                                              argument it pops (bit 0 frees, bit 1 an array)
//   4     GetUnknown                           GetUnknown
//   5, 6  the destructor, the deleting one     -
//
// Above slot 0 sit GCC's offset and type record, so typeid and dynamic_cast work in mingw hosts;
// MSVC would look for its own type record there, so an MSVC host must not use them on a logger.
// MSVC's name for the table, `??_7CLogger@Quillmark@@6B@`, is the address of slot 0: the link
// defines penhold_msvc_vftable as GCC's table plus two words (src/msvc/CMakeLists.txt), and
// Penhold.def exports it under MSVC's name.

#include <cstddef>

#include "penhold/Penhold.h"

namespace Quillmark {

namespace {

// The deleting destructor's flags, as MSVC passes them.
constexpr unsigned kFreeMemory = 1;
constexpr unsigned kArray = 2;

}  // namespace

// MSVC's `delete p` passes kFreeMemory; its `delete[] p` both bits with the first element, the
// count being in the word before it, where both compilers store it for a class with a destructor.
// Returns what the caller may free, as MSVC's own does.
void* CLogger::DeleteForMsvc(unsigned flags) {
    if ((flags & kArray) != 0) {
        std::size_t* const count = reinterpret_cast<std::size_t*>(this) - 1;
        for (std::size_t i = *count; i > 0; --i) {
            this[i - 1].~CLogger();
        }
        if ((flags & kFreeMemory) != 0) {
            CLogger::operator delete[](count);
        }
        return count;
    }
    void* const self = this;
    if ((flags & kFreeMemory) != 0) {
        delete this;
    } else {
        this->~CLogger();
    }
    return self;
}

}  // namespace Quillmark
