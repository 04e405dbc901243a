// A host built as MSVC builds one against a header of its own, written from the documented data
// model alone (documented/Logger.h), with its global operator new on the process heap as every
// MSVC runtime since Visual Studio 2012 has it: every member, GetUnknown included, reached
// through the table as such a header lays it out; loggers of its own on the stack, copied,
// assigned, on its heap, deleted through the table and as an array; every file read back byte
// for byte.

#include <stddef.h>
#include <stdio.h>
#include <windows.h>

#include "HostChecks.h"
#include "documented/Logger.h"

using HostChecks::Expect;
using HostChecks::ExpectFile;
using Quillmark::CLogger;

// The global allocation of a host whose runtime allocates on the process heap; counted, so the
// test sees which side allocated and freed what.
namespace {
LONG g_hostAllocations = 0;
LONG g_hostFrees = 0;

void* HostAllocate(size_t size) {
    void* const block = HeapAlloc(GetProcessHeap(), 0, size != 0 ? size : 1);
    if (block == nullptr) {
        ExitProcess(4);
    }
    InterlockedIncrement(&g_hostAllocations);
    return block;
}

void HostFree(void* block) {
    if (block != nullptr) {
        InterlockedIncrement(&g_hostFrees);
        HeapFree(GetProcessHeap(), 0, block);
    }
}
}  // namespace

void* operator new(size_t size) { return HostAllocate(size); }
void* operator new[](size_t size) { return HostAllocate(size); }
void operator delete(void* block) noexcept { HostFree(block); }
void operator delete[](void* block) noexcept { HostFree(block); }
void operator delete(void* block, size_t) noexcept { HostFree(block); }
void operator delete[](void* block, size_t) noexcept { HostFree(block); }

namespace Quillmark {

class CLoggerFileIO : public CUnknown {};

struct DocumentedHostAccess {
    static_assert(sizeof(CLogger) == 64, "the documented fields make a 64-byte logger");

    static int SetType(CLogger& logger, const wchar_t* type) { return logger.SetType(type); }

    // The sink, with a reference for the caller; null when there is none.
    static IUnknown* GetFileIO(CLogger& logger, const wchar_t* path) {
        CComPtr<CLoggerFileIO> sink = logger.GetFileIO(path);
        if (sink.p != nullptr) {
            sink.p->AddRef();
        }
        return sink.p;
    }
};

}  // namespace Quillmark

using Quillmark::DocumentedHostAccess;

namespace {

const IID kUnknownId = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kOtherId = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x47}};

ULONG Count(IUnknown* object) {
    const ULONG count = object->AddRef();
    object->Release();
    return count - 1;
}

// What MSVC's own `delete[]` calls (clang calls the destructors and operator delete[] itself):
// the table's slot 3, the deleting destructor, with both flags.
typedef void*(__thiscall* DeletingDestructor)(CLogger*, unsigned);
DeletingDestructor DeletingDestructorOf(CLogger* logger) {
    return (*reinterpret_cast<DeletingDestructor* const*>(logger))[3];
}

const int kWarn = 30000;
const int kInfo = 20000;
const int kDebug = 10000;

}  // namespace

int main(void) {
    HostChecks::HostName() = "documented_host";

    // By name, through the header's own CComPtr.
    CComPtr<CLogger> named = CLogger::GetLogger(L"Documented");
    Expect(named.p != nullptr, "GetLogger gave no logger");
    if (named.p == nullptr) {
        return 1;
    }
    {
        CComPtr<CLogger> again = CLogger::GetLogger(L"Documented");
        Expect(again.p == named.p, "one name gave two loggers");
        Expect(CLogger::GetLogger(nullptr).p == nullptr, "a null name gave a logger");
    }
    Expect(named->DirectToFile(L"documented_named.log") == 1, "DirectToFile failed");
    Expect(named->DirectToFile(nullptr) == 0, "DirectToFile took a null path");
    Expect(named->SetLogLevel(kInfo) == 1, "SetLogLevel failed");
    Expect(named->WriteLogLine(L"by name", kWarn) == 1, "WriteLogLine failed");
    Expect(named->WriteLogLine(L"below the threshold", kDebug) == 1, "a dropped line failed");

    // The table as this header lays it out: the IUnknown three, then GetUnknown in slot 4.
    const ULONG held = named->AddRef();
    Expect(*reinterpret_cast<volatile LONG*>(reinterpret_cast<char*>(named.p) + 4) ==
               static_cast<LONG>(held),
           "the count is not the word after the table pointer");
    Expect(named->Release() == held - 1, "Release did not count down");
    void* unknown = nullptr;
    Expect(named->QueryInterface(kUnknownId, &unknown) == S_OK &&
               unknown == static_cast<IUnknown*>(named.p) && Count(named.p) == held,
           "QueryInterface(IID_IUnknown) did not give the object with a reference");
    static_cast<IUnknown*>(unknown)->Release();
    void* untouched = &unknown;
    Expect(named->QueryInterface(kOtherId, &untouched) == E_FAIL && untouched == &unknown &&
               Count(named.p) == held - 1,
           "QueryInterface of another interface did not fail alone");
    Expect(named->QueryInterface(kUnknownId, nullptr) == E_POINTER && Count(named.p) == held - 1,
           "QueryInterface with a null out-pointer did not give E_POINTER alone");
    IUnknown* viaGetUnknown = nullptr;
    Expect(named->GetUnknown(&viaGetUnknown) == S_OK &&
               viaGetUnknown == static_cast<IUnknown*>(named.p) && Count(named.p) == held,
           "GetUnknown did not give the object with a reference");
    if (viaGetUnknown != nullptr) {
        viaGetUnknown->Release();
    }

    // Loggers of the host's own on its stack: made, typed, copied, assigned, destroyed.
    IUnknown* const ownSink = DocumentedHostAccess::GetFileIO(*named, L"documented_own.log");
    Expect(ownSink != nullptr, "GetFileIO gave no sink");
    if (ownSink == nullptr) {
        return 1;
    }
    const ULONG sinkHolders = Count(ownSink);
    {
        CLogger own;
        Expect(own.DirectToFile(L"documented_own.log") == 1, "DirectToFile of a stack logger");
        Expect(own.WriteLogLine(L"on the stack", kWarn) == 1, "a stack logger failed");
        Expect(DocumentedHostAccess::SetType(own, L"Own") == 1, "SetType failed");
        CLogger copy(own);
        Expect(copy.WriteLogLine(L"copied", 12345) == 1, "the copy failed");
        Expect(Count(ownSink) == sinkHolders + 2, "the loggers do not hold the sink once each");
        CLogger assigned;
        Expect(&(assigned = *named) == &assigned, "assignment did not return the logger");
        Expect(assigned.WriteLogLine(L"assigned", kInfo) == 1, "the assigned logger failed");
        Expect(assigned.WriteLogLine(L"below the copied threshold", kDebug) == 1,
               "the assigned logger's dropped line failed");
    }
    Expect(Count(ownSink) == sinkHolders, "the destructors did not release the sink");

    // On the host's heap (its global operator new): freed by the last Release, by delete through
    // the table, and as arrays.
    IUnknown* const heapSink = DocumentedHostAccess::GetFileIO(*named, L"documented_heap.log");
    const ULONG heapHolders = heapSink != nullptr ? Count(heapSink) : 0;
    const LONG allocationsBefore = g_hostAllocations;
    const LONG freesBefore = g_hostFrees;
    CLogger* const released = new CLogger;
    Expect(g_hostAllocations == allocationsBefore + 1, "new did not use the host's operator new");
    released->DirectToFile(L"documented_heap.log");
    released->WriteLogLine(L"freed by the last Release", kInfo);
    released->AddRef();
    Expect(released->Release() == 0, "the last Release did not count to 0");
    // Freed, and into the heap it came from: a block freed into another heap would still be there.
    Expect(!HeapValidate(GetProcessHeap(), 0, released),
           "the last Release did not free the host's block on the process heap");
    CLogger* const deleted = new CLogger;
    deleted->DirectToFile(L"documented_heap.log");
    deleted->WriteLogLine(L"deleted through the table", kInfo);
    delete deleted;
    Expect(!HeapValidate(GetProcessHeap(), 0, deleted),
           "delete did not free the host's block on the process heap");
    Expect(g_hostFrees == freesBefore, "the host freed what the module should have");
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "Release or delete did not destroy the logger");

    CLogger* const compiled = new CLogger[3];
    for (int i = 0; i < 3; ++i) {
        compiled[i].DirectToFile(L"documented_heap.log");
    }
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders + 3, "the array is not there");
    // clang, unlike MSVC, destroys the elements itself and frees with the host's operator delete[].
    delete[] compiled;
    Expect(g_hostFrees == freesBefore + 1, "delete[] as compiled did not free the array");
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "delete[] as compiled did not destroy every element");

    CLogger* const array = new CLogger[2];
    for (int i = 0; i < 2; ++i) {
        array[i].DirectToFile(L"documented_heap.log");
    }
    void* const block = DeletingDestructorOf(array)(array, 3);
    Expect(block == reinterpret_cast<char*>(array) - sizeof(size_t),
           "delete[] through the table did not give back the array's block");
    Expect(!HeapValidate(GetProcessHeap(), 0, block),
           "delete[] through the table did not free the host's block on the process heap");
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "delete[] through the table did not destroy every element");
    Expect(g_hostFrees == freesBefore + 1, "the host freed what the module should have");

    ExpectFile("documented_named.log",
               "WARN\tDocumented - by name\r\n"
               "INFO\tDocumented - assigned\r\n");
    ExpectFile("documented_own.log",
               "WARN\t - on the stack\r\n"
               "Own - copied\r\n");
    ExpectFile("documented_heap.log",
               "INFO\t - freed by the last Release\r\n"
               "INFO\t - deleted through the table\r\n");

    ownSink->Release();
    if (heapSink != nullptr) {
        heapSink->Release();
    }
    if (HostChecks::Failures() == 0) {
        printf("documented_host: every member, GetUnknown in slot 4, the process heap shared\n");
    }
    return HostChecks::Failures() == 0 ? 0 : 1;
}
