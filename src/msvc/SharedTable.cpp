// The one virtual table of Penhold.dll's loggers, read alike by hosts of both compilers.
//
// Hosts built with mingw-w64 (GCC's C++ ABI, the module's own) and with MSVC use the same logger
// objects, one process may hold both, and every logger is constructed by the module: so the
// module sets every logger's table pointer, and one table must serve both readings of it.
//
//   slot  a GCC caller means                 an MSVC caller means
//   0-2   QueryInterface, AddRef, Release (__stdcall, `this` on the stack: alike)
//   3     the destructor, no argument        the deleting destructor: __thiscall with a flags
//                                            argument it pops (bit 0 frees, bit 1 an array)
//   4     the deleting destructor            a private placeholder (declared for MSVC only)
//   5     GetUnknown                         GetUnknown
//
// Slot 3 holds MSVC's meaning. GCC reaches slot 3 only through an explicit destructor call on a
// pointer (`p->~CLogger()`), and the header makes the class final for GCC on Windows, which turns
// that into a direct call: no GCC code calls slot 3 through the table. Slot 4 holds GCC's deleting
// destructor, which GCC's `delete p` and last Release call (the module's own included); no MSVC
// code calls it. Above slot 0 sit GCC's offset and type record, so typeid and dynamic_cast work
// in mingw hosts as before; MSVC would look for its own type record there, so an MSVC host must
// not use them on a logger.
//
// GCC's own table cannot hold a function of MSVC's convention in slot 3, so this one is made here
// of functions that do what GCC's do, and each constructor points its new logger at it
// (AdoptSharedTable). GCC's table is left to the moments of destruction, when GCC's destructor
// points the object back at it, and to the static library the tests link, which has no MSVC side.

#include "msvc/SharedTable.h"

#include <cstddef>
#include <cstring>
#include <typeinfo>

#include "penhold/Penhold.h"
#include "platform/WinTypes.h"

#define PENHOLD_THISCALL __attribute__((thiscall))

namespace Quillmark {
namespace Msvc {

namespace {

// The deleting destructor's flags, as MSVC passes them.
constexpr unsigned kFreeMemory = 1;
constexpr unsigned kArray = 2;

// GCC applies __thiscall to a function that is not a member, as these must be (they take the
// object as their first argument), and warns under -Wpedantic that it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"

struct Slots {
    static HRESULT STDMETHODCALLTYPE QueryInterface(CLogger* self, REFIID iid, void** object) {
        return self->QueryInterface(iid, object);
    }

    static ULONG STDMETHODCALLTYPE AddRef(CLogger* self) { return self->AddRef(); }

    static ULONG STDMETHODCALLTYPE Release(CLogger* self) { return self->Release(); }

    // MSVC's `delete p` passes kFreeMemory; its `delete[] p` both bits with the first element,
    // the count being in the word before it, where both compilers store it for a class with a
    // destructor. Returns what the caller may free, as MSVC's own does.
    static void* PENHOLD_THISCALL Destroy(CLogger* self, unsigned flags) {
        if ((flags & kArray) != 0) {
            std::size_t* const count = reinterpret_cast<std::size_t*>(self) - 1;
            for (std::size_t i = *count; i > 0; --i) {
                self[i - 1].~CLogger();
            }
            if ((flags & kFreeMemory) != 0) {
                CLogger::operator delete[](count);
            }
            return count;
        }
        self->~CLogger();
        if ((flags & kFreeMemory) != 0) {
            CLogger::operator delete(self);
        }
        return self;
    }

    static void PENHOLD_THISCALL Delete(CLogger* self) { delete self; }

    static HRESULT STDMETHODCALLTYPE GetUnknown(CLogger* self, IUnknown** unknown) {
        return self->GetUnknown(unknown);
    }
};

#pragma GCC diagnostic pop

}  // namespace

// GCC's layout of a table: the offset to the whole object and the type record, then the slots.
struct Table {
    std::ptrdiff_t offsetToTop;
    const std::type_info* type;
    decltype(&Slots::QueryInterface) queryInterface;
    decltype(&Slots::AddRef) addRef;
    decltype(&Slots::Release) release;
    decltype(&Slots::Destroy) destroy;
    decltype(&Slots::Delete) deleteObject;
    decltype(&Slots::GetUnknown) getUnknown;
};
static_assert(offsetof(Table, queryInterface) == 2 * sizeof(void*), "slot 0 follows two words");
static_assert(offsetof(Table, getUnknown) == 7 * sizeof(void*), "GetUnknown is slot 5");

// Named for the assembler: the exported `??_7CLogger@Quillmark@@6B@` is its slot 0.
extern const Table kSharedTable __asm__("_penhold_shared_table");
const Table kSharedTable = {0,
                            &typeid(CLogger),
                            &Slots::QueryInterface,
                            &Slots::AddRef,
                            &Slots::Release,
                            &Slots::Destroy,
                            &Slots::Delete,
                            &Slots::GetUnknown};

}  // namespace Msvc

void AdoptSharedTable(CLogger& logger) noexcept {
    const void* const slots = &Msvc::kSharedTable.queryInterface;
    std::memcpy(static_cast<void*>(&logger), &slots, sizeof slots);
}

}  // namespace Quillmark

// MSVC's name for a class's table is the address of its first slot.
__asm__(
    ".globl _penhold_msvc_vftable\n"
    ".set _penhold_msvc_vftable, _penhold_shared_table + 8\n");
