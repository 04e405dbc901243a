// A host built as MSVC builds one (clang in MSVC mode, lld-link, msvcrt.dll, no C++ library) that
// includes ATL first, as ATL and MFC hosts do: every member of the class, the table as MSVC reads
// it, its layout, the heap, a logger shared with a part built by mingw-w64 in the same process,
// and every file read back byte for byte.

#include <atlbase.h>
#include <penhold/Penhold.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "HostChecks.h"

// No C++ library here: the one object of it the host uses.
namespace std {
struct nothrow_t {
    explicit nothrow_t() = default;
};
const nothrow_t nothrow{};
}  // namespace std

using Quillmark::CLogger;
namespace Level = Quillmark::Level;

namespace Quillmark {

// Only ever reached through pointers: a counted object like any other.
class CLoggerFileIO : public IUnknown {};

// The private members, and the layout as this compiler computes it from the header.
struct CLoggerInspector {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
    static_assert(sizeof(CLogger) == 64, "the module's loggers are 64 bytes");
    static_assert(offsetof(CLogger, m_state) == 8, "the state follows the table and the count");
#pragma clang diagnostic pop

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

using Quillmark::CLoggerInspector;

namespace {

using HostChecks::Expect;
using HostChecks::ExpectFile;
using HostChecks::IsDigits;
using HostChecks::ReadBodies;

const IID kUnknownId = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kOtherId = {1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// References held on a counted object, read through its AddRef and Release.
ULONG Count(IUnknown* object) {
    const ULONG count = object->AddRef();
    object->Release();
    return count - 1;
}

// The constructors and the table under their exported names, as MSVC's code reaches them: a
// constructor's result is `this`, which MSVC's callers may use, and the table is the address of
// its first slot.
typedef CLogger*(__thiscall* Constructor)(CLogger*);
typedef CLogger*(__thiscall* CopyConstructor)(CLogger*, const CLogger&);
extern "C" Constructor const kConstruct __asm__("__imp_??0CLogger@Quillmark@@QAE@XZ");
extern "C" CopyConstructor const kConstructCopy __asm__("__imp_??0CLogger@Quillmark@@QAE@ABV01@@Z");
extern "C" const void* const kTable __asm__("__imp_??_7CLogger@Quillmark@@6B@");

// What an MSVC `delete` or `delete[]` calls: the table's deleting destructor.
typedef void*(__thiscall* DeletingDestructor)(CLogger*, unsigned);
DeletingDestructor DeletingDestructorOf(CLogger* logger) {
    return (*reinterpret_cast<DeletingDestructor* const*>(logger))[3];
}

// "prefix" followed by the number, as wide text.
void Numbered(wchar_t* out, const wchar_t* prefix, int number) {
    size_t length = 0;
    while (prefix[length] != 0) {
        out[length] = prefix[length];
        ++length;
    }
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) {
        out[length++] = static_cast<wchar_t>(digits[--count]);
    }
    out[length] = 0;
}

// The mingw-w64 part of the process.
struct MingwPart {
    CLogger*(__cdecl* getLogger)(const wchar_t*);
    int(__cdecl* writeLines)(const wchar_t*, int);
    CLogger*(__cdecl* newLogger)(const wchar_t*);
    int(__cdecl* getUnknown)(CLogger*);
    unsigned long(__cdecl* release)(IUnknown*);
    void(__cdecl* deleteLogger)(CLogger*);
};

template <class Function>
bool Find(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

constexpr int kSharedLines = 300;
MingwPart g_part;

DWORD WINAPI MingwWriter(void*) {
    return static_cast<DWORD>(g_part.writeLines(L"Shared", kSharedLines));
}

// Lines of two writers, interleaved as they came: each whole, each writer's in order, all there.
void ExpectSharedFile(const char* path) {
    char* const bodies = ReadBodies(path);
    Expect(bodies != nullptr, "msvc_shared.log unreadable, or a line without a timestamp");
    if (bodies == nullptr) {
        return;
    }
    int next[2] = {0, 0};
    bool whole = true;
    for (char* line = bodies; whole && *line != '\0';) {
        char* const end = strstr(line, "\r\n");
        whole = end != nullptr;
        if (!whole) {
            break;
        }
        *end = '\0';
        const char* const prefixes[2] = {"INFO\tShared - msvc line ", "INFO\tShared - mingw line "};
        bool matched = false;
        for (int writer = 0; writer < 2 && !matched; ++writer) {
            const size_t prefix = strlen(prefixes[writer]);
            if (strncmp(line, prefixes[writer], prefix) == 0 &&
                IsDigits(line + prefix, strlen(line + prefix)) &&
                atoi(line + prefix) == next[writer]) {
                ++next[writer];
                matched = true;
            }
        }
        if (!matched) {
            fprintf(stderr, "msvc_host: a torn or misplaced line in %s: %s\n", path, line);
        }
        whole = matched;
        line = end + 2;
    }
    Expect(whole && next[0] == kSharedLines && next[1] == kSharedLines,
           "the two writers' lines are not all there, whole and in order");
    free(bodies);
}

}  // namespace

int main(void) {
    HostChecks::HostName() = "msvc_host";
    // A logger by name, the same one for the same name, and none for a null name.
    CComPtr<CLogger> named = CLogger::GetLogger(L"MsvcHost");
    Expect(named.p != nullptr, "GetLogger gave no logger");
    if (named.p == nullptr) {
        return 1;
    }
    {
        CComPtr<CLogger> again = CLogger::GetLogger(L"MsvcHost");
        CComPtr<CLogger> none = CLogger::GetLogger(nullptr);
        Expect(again.p == named.p, "one name gave two loggers");
        Expect(none.p == nullptr, "a null name gave a logger");
        // The header's holder under MSVC, as ATL's members use it.
        const ULONG before = Count(named.p);
        CLogger* copied = nullptr;
        Expect(again.CopyTo(&copied) == S_OK && copied == named.p && Count(named.p) == before + 1,
               "CopyTo did not give a reference");
        CComPtr<CLogger> attached;
        attached.Attach(copied);
        Expect(
            attached.Detach() == named.p && attached.p == nullptr && Count(named.p) == before + 1,
            "Attach or Detach counted");
        copied->Release();
        again.Release();
        Expect(again.p == nullptr && Count(named.p) == before - 1, "Release() did not release");
    }
    Expect(named->DirectToFile(L"msvc_named.log") == 1, "DirectToFile failed");
    Expect(named->DirectToFile(nullptr) == 0, "DirectToFile took a null path");
    Expect(named->SetLogLevel(Level::Info) == 1, "SetLogLevel failed");
    Expect(named->WriteLogLine(L"from GetLogger", Level::Warn) == 1, "WriteLogLine failed");
    Expect(named->WriteLogLine(L"below the threshold", Level::Debug) == 1, "a dropped line failed");

    // The table as MSVC reads it, and the count right after the table pointer.
    const ULONG held = named->AddRef();
    Expect(*reinterpret_cast<volatile LONG*>(reinterpret_cast<char*>(named.p) + 4) ==
               static_cast<LONG>(held),
           "the count is not the word after the table pointer");
    Expect(named->Release() == held - 1, "Release did not count down");
    IUnknown* unknown = nullptr;
    Expect(named->QueryInterface(kUnknownId, reinterpret_cast<void**>(&unknown)) == S_OK &&
               unknown == static_cast<IUnknown*>(named.p) && Count(named.p) == held,
           "QueryInterface(IID_IUnknown) did not give the object with a reference");
    if (unknown != nullptr) {
        unknown->Release();
    }
    void* other = &unknown;
    Expect(named->QueryInterface(kOtherId, &other) == E_FAIL && other == &unknown &&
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

    // Loggers of the host's own, on its stack: constructed, copied, assigned, destroyed.
    IUnknown* const ownSink = CLoggerInspector::GetFileIO(*named, L"msvc_own.log");
    Expect(ownSink != nullptr, "GetFileIO gave no sink");
    Expect(CLoggerInspector::GetFileIO(*named, nullptr) == nullptr, "GetFileIO took a null path");
    if (ownSink == nullptr) {
        return 1;
    }
    const ULONG sinkHolders = Count(ownSink);
    {
        CLogger own;
        Expect(own.DirectToFile(L"msvc_own.log") == 1, "DirectToFile of the host's own failed");
        IUnknown* const again = CLoggerInspector::GetFileIO(own, L"msvc_own.log");
        Expect(again == ownSink, "GetFileIO gave two sinks for one path");
        if (again != nullptr) {
            again->Release();
        }
        Expect(own.WriteLogLine(L"from the stack", Level::Error) == 1, "a stack logger failed");
        Expect(CLoggerInspector::SetType(own, L"Own") == 1, "SetType failed");
        Expect(own.WriteLogLine(L"with a type", Level::Info) == 1, "a typed line failed");
        wchar_t longType[600];
        for (size_t i = 0; i < 599; ++i) {
            longType[i] = L'x';
        }
        longType[599] = 0;
        Expect(CLoggerInspector::SetType(own, longType) == 0, "SetType took 599 units as short");
        Expect(CLoggerInspector::SetType(own, L"Own") == 1, "SetType failed again");

        CLogger copy(own);
        Expect(copy.WriteLogLine(L"from the copy", 12345) == 1, "the copy failed");
        Expect(Count(ownSink) == sinkHolders + 2, "the loggers do not hold the sink once each");

        CLogger assigned;
        Expect(&(assigned = *named) == &assigned, "assignment did not return the logger");
        Expect(assigned.WriteLogLine(L"after the assignment", Level::Info) == 1,
               "the assigned logger failed");
        Expect(assigned.WriteLogLine(L"below the copied threshold", Level::Debug) == 1,
               "the assigned logger's dropped line failed");
    }
    Expect(Count(ownSink) == sinkHolders, "the destructors did not release the sink");

    // Loggers on the heap: one released, one deleted, an array deleted as MSVC's delete[] does,
    // and one placed in the host's storage and destroyed without being freed.
    IUnknown* const heapSink = CLoggerInspector::GetFileIO(*named, L"msvc_heap.log");
    const ULONG heapHolders = heapSink != nullptr ? Count(heapSink) : 0;
    CLogger* const released = new CLogger;
    Expect(released != nullptr && released->DirectToFile(L"msvc_heap.log") == 1 &&
               released->WriteLogLine(L"newed, released", Level::Info) == 1,
           "a logger on the heap failed");
    released->AddRef();
    Expect(released->Release() == 0, "the last Release did not count to 0");
    CLogger* const deleted = new (std::nothrow) CLogger;
    Expect(deleted != nullptr && deleted->DirectToFile(L"msvc_heap.log") == 1 &&
               deleted->WriteLogLine(L"newed, deleted", Level::Info) == 1,
           "a logger from new (nothrow) failed");
    delete deleted;
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "Release or delete did not destroy the logger");

    CLogger* const array = new CLogger[3];
    for (int i = 0; i < 3; ++i) {
        array[i].DirectToFile(L"msvc_heap.log");
    }
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders + 3, "the array is not there");
    void* const block = DeletingDestructorOf(array)(array, 3);
    Expect(block == reinterpret_cast<char*>(array) - sizeof(size_t),
           "delete[] did not give back the array's block");
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "delete[] did not destroy every element");

    // The same as the compiler writes it: destructors, then the class's operator delete[].
    CLogger* const compiled = new CLogger[2];
    for (int i = 0; i < 2; ++i) {
        compiled[i].DirectToFile(L"msvc_heap.log");
    }
    delete[] compiled;
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "delete[] as compiled did not destroy every element");

    alignas(void*) unsigned char storage[sizeof(CLogger)];
    alignas(void*) unsigned char copyStorage[sizeof(CLogger)];
    CLogger* const constructed = kConstruct(reinterpret_cast<CLogger*>(storage));
    Expect(constructed == reinterpret_cast<CLogger*>(storage),
           "the constructor did not return the object");
    Expect(*reinterpret_cast<const void* const*>(storage) == kTable &&
               *reinterpret_cast<const void* const*>(named.p) == kTable,
           "a logger's table is not the exported one");
    CLogger* const copied = kConstructCopy(reinterpret_cast<CLogger*>(copyStorage), *constructed);
    Expect(copied == reinterpret_cast<CLogger*>(copyStorage),
           "the copy constructor did not return the object");
    copied->~CLogger();
    constructed->~CLogger();

    CLogger* const placed = new (storage) CLogger;
    Expect(placed == reinterpret_cast<CLogger*>(storage), "placement new moved the logger");
    placed->DirectToFile(L"msvc_heap.log");
    Expect(DeletingDestructorOf(placed)(placed, 0) == placed &&
               (heapSink == nullptr || Count(heapSink) == heapHolders),
           "destroying without freeing did not destroy");

    // The part built by mingw-w64: the same logger by name, lines that stay whole, and loggers
    // one side allocates and the other frees, through the table as each compiler reads it.
    HMODULE const part = LoadLibraryW(L"msvc_mingw_part.dll");
    Expect(part != nullptr, "msvc_mingw_part.dll did not load");
    if (part == nullptr) {
        return 1;
    }
    Expect(Find(part, "MingwPartGetLogger", g_part.getLogger) &&
               Find(part, "MingwPartWriteLines", g_part.writeLines) &&
               Find(part, "MingwPartNewLogger", g_part.newLogger) &&
               Find(part, "MingwPartGetUnknown", g_part.getUnknown) &&
               Find(part, "MingwPartRelease", g_part.release) &&
               Find(part, "MingwPartDelete", g_part.deleteLogger),
           "the mingw part lacks a function");
    if (HostChecks::Failures() != 0) {
        return 1;
    }
    CComPtr<CLogger> shared = CLogger::GetLogger(L"Shared");
    CLogger* const fromMingw = g_part.getLogger(L"Shared");
    Expect(fromMingw != nullptr && fromMingw == shared.p, "the two parts got two loggers");
    if (fromMingw != nullptr) {
        Expect(g_part.release(fromMingw) == Count(shared.p), "the mingw part's Release miscounted");
    }
    Expect(shared->DirectToFile(L"msvc_shared.log") == 1, "DirectToFile of the shared logger");
    HANDLE const writer = CreateThread(nullptr, 0, MingwWriter, nullptr, 0, nullptr);
    Expect(writer != nullptr, "no thread");
    for (int i = 0; i < kSharedLines; ++i) {
        wchar_t text[32];
        Numbered(text, L"msvc line ", i);
        shared->WriteLogLine(text, Level::Info);
    }
    DWORD mingwWritten = 0;
    if (writer != nullptr) {
        WaitForSingleObject(writer, INFINITE);
        GetExitCodeThread(writer, &mingwWritten);
        CloseHandle(writer);
    }
    Expect(mingwWritten == kSharedLines, "the mingw part did not write its lines");

    // A reference held, so that the reference GetUnknown takes and gives back does not free it.
    CLogger* const byMsvc = new CLogger;
    byMsvc->AddRef();
    byMsvc->DirectToFile(L"msvc_heap.log");
    Expect(g_part.getUnknown(byMsvc) == 1, "GetUnknown from the mingw part failed");
    g_part.deleteLogger(byMsvc);
    CLogger* const byMingw = g_part.newLogger(L"msvc_heap.log");
    Expect(byMingw != nullptr, "the mingw part made no logger");
    delete byMingw;
    CLogger* const releasedByMingw = new CLogger;
    releasedByMingw->AddRef();
    releasedByMingw->DirectToFile(L"msvc_heap.log");
    Expect(g_part.release(releasedByMingw) == 0, "the mingw part's last Release did not free");
    Expect(heapSink != nullptr && Count(heapSink) == heapHolders,
           "a logger one side made and the other freed is still alive");

    ExpectFile("msvc_named.log",
               "WARN\tMsvcHost - from GetLogger\r\n"
               "INFO\tMsvcHost - after the assignment\r\n");
    ExpectFile("msvc_own.log",
               "ERROR\t - from the stack\r\n"
               "INFO\tOwn - with a type\r\n"
               "Own - from the copy\r\n");
    ExpectFile("msvc_heap.log",
               "INFO\t - newed, released\r\n"
               "INFO\t - newed, deleted\r\n"
               "INFO\t - newed by mingw\r\n");
    ExpectSharedFile("msvc_shared.log");

    ownSink->Release();
    if (heapSink != nullptr) {
        heapSink->Release();
    }
    if (HostChecks::Failures() == 0) {
        printf("msvc_host: every member, the table from both compilers, %d shared lines whole\n",
               2 * kSharedLines);
    }
    return HostChecks::Failures() == 0 ? 0 : 1;
}
