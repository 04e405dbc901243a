#pragma once
// Penhold: named, shared loggers that write one flushed UTF-8 line per accepted message.
//
//   CComPtr<Quillmark::CLogger> log = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Orders"));
//   log->DirectToFile(PENHOLD_TEXT("orders.log"));
//   log->SetLogLevel(Quillmark::Level::Info);
//   log->WriteLogLine(PENHOLD_TEXT("Connected"), Quillmark::Level::Warn);
//
// Wide text is UTF-16: wchar_t on Windows, char16_t elsewhere (WideChar; PENHOLD_TEXT makes
// literals of it). Operations return 1 on success and 0 on failure; none throws.
//
// Should the module fail to create its process-wide lock when it loads (no memory), it stays
// loaded but inert: GetLogger returns an empty pointer and DirectToFile and WriteLogLine return 0.

#include "ComPtr.h"
#include "PenholdExport.h"
#include "Unknown.h"

namespace Quillmark {

// The level codes that get a tag in the line. Any other int is a valid, untagged level.
namespace Level {
constexpr int Trace = 5000;
constexpr int Debug = 10000;
constexpr int Info = 20000;
constexpr int Warn = 30000;
constexpr int Error = 40000;
constexpr int Fatal = 50000;
}  // namespace Level

class CLoggerFileIO;
struct CLoggerInspector;
struct CLoggerState;
class CLogger;

}  // namespace Quillmark

#if defined(_MSC_VER)
// The holder GetLogger returns under MSVC: ATL's CComPtr, specialised below for the logger.
PENHOLD_ATL_TAGS_BEGIN
namespace ATL {
template <>
class CComPtr<Quillmark::CLogger>;
}  // namespace ATL
PENHOLD_ATL_TAGS_END
#endif

#if defined(_WIN32)
namespace std {
struct nothrow_t;
}  // namespace std
#endif

namespace Quillmark {

class PENHOLD_API CLogger : public CUnknown {
public:
    // The same logger for the same name (exact, case-sensitive), made on first request with the
    // name as its type text. Empty for a null name or when no memory could be had.
    static CComPtr<CLogger> PENHOLD_CDECL GetLogger(const WideChar* name);

    // Writes to "Runtime.log" in the current directory until directed elsewhere; every level
    // passes. A logger made here is the host's own: GetLogger never returns it.
    CLogger();
    // The copy shares the source's file; it starts unreferenced, like any new object.
    CLogger(const CLogger& other);
    virtual ~CLogger();
    CLogger& operator=(const CLogger& other);

    // Attaches the logger to the one sink of the process for this file and opens it if needed.
    // A file that cannot be opened yet still gives 1; each later line tries again.
    // 0 for a null path or when no memory could be had.
    int DirectToFile(const WideChar* path);

    // Lines below this level are dropped. The low 32 bits are taken as a signed value, so
    // 0xFFFFFFFF means -1 and 0x80000000 lets everything through again.
    int SetLogLevel(unsigned long level);

    // Writes "Y-M-D hh:mm:ss.mmm " (UTC+08:00), the level tag, the type text, " - ", the message
    // and CR LF, handed to the operating system before it returns. 1 unless the logger could not
    // be attached to a file at all (0).
    int WriteLogLine(const WideChar* text, int level);

#if defined(_WIN32)
    // Loggers live on the process heap (HeapAlloc(GetProcessHeap(), ...)), whatever runtime the
    // host links, so a logger the host news can be deleted by the module (its last Release) and
    // the other way round. Allocation fails with null, never by throwing.
    static void* PENHOLD_CDECL operator new(decltype(sizeof(0)) size) noexcept;
    static void* PENHOLD_CDECL operator new(decltype(sizeof(0)) size,
                                            const std::nothrow_t&) noexcept;
    static void* PENHOLD_CDECL operator new[](decltype(sizeof(0)) size) noexcept;
    static void* PENHOLD_CDECL operator new[](decltype(sizeof(0)) size,
                                              const std::nothrow_t&) noexcept;
    static void PENHOLD_CDECL operator delete(void* block) noexcept;
    static void PENHOLD_CDECL operator delete[](void* block) noexcept;
    // Placing a logger in storage of the host's own stays possible, and the nothrow forms have
    // their matching releases. Not inline: an MSVC host that does not inline them imports them.
    static void* PENHOLD_CDECL operator new(decltype(sizeof(0)) size, void* place) noexcept;
    static void* PENHOLD_CDECL operator new[](decltype(sizeof(0)) size, void* place) noexcept;
    static void PENHOLD_CDECL operator delete(void* block, void* place) noexcept;
    static void PENHOLD_CDECL operator delete[](void* block, void* place) noexcept;
    static void PENHOLD_CDECL operator delete(void* block, const std::nothrow_t&) noexcept;
    static void PENHOLD_CDECL operator delete[](void* block, const std::nothrow_t&) noexcept;
#endif

private:
    friend struct CLoggerInspector;
    friend struct CLoggerState;

#if defined(_WIN32) && !defined(_MSC_VER)
    // MSVC's delete[] as well: the count of elements is in the word before the first.
    void* PENHOLD_THISCALL DeleteForMsvc(unsigned flags) override;
#endif

    // 1 when the text is shorter than 512 code units; a longer one is stored all the same.
    int SetType(const WideChar* type);
    CComPtr<CLoggerFileIO> GetFileIO(const WideChar* path);

    // The file name, type text, sink and threshold, laid out by the module alone (CLoggerState)
    // and touched only by its own code: the class has the same size and layout whatever standard
    // library the host compiles with.
    alignas(void*) unsigned char m_state[sizeof(void*) == 8 ? 80 : 56];
};

#if defined(_WIN32)
// The table pointer, the count and the state: what every compiler must lay out alike.
static_assert(sizeof(void*) != 4 || sizeof(CLogger) == 64,
              "a 32-bit logger is 64 bytes on every Windows compiler");
#endif

}  // namespace Quillmark

#if defined(_MSC_VER)
// One reference to a logger, laid out as ATL's CComPtr (one member, p) and with the members ATL
// hosts use most. A specialisation of ATL's own template, so an ATL host's `CComPtr<CLogger>` is
// this very class whether <atlbase.h> comes before this header, after it or not at all.
PENHOLD_ATL_TAGS_BEGIN
namespace ATL {

template <>
class CComPtr<Quillmark::CLogger> {
public:
    typedef Quillmark::CLogger _PtrClass;

    CComPtr() throw() : p(nullptr) {}
    CComPtr(Quillmark::CLogger* object) throw() : p(object) {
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

    Quillmark::CLogger* operator=(Quillmark::CLogger* object) throw() {
        if (object != p) {
            if (object != nullptr) {
                object->AddRef();
            }
            Quillmark::CLogger* const old = p;
            p = object;
            if (old != nullptr) {
                old->Release();
            }
        }
        return p;
    }
    Quillmark::CLogger* operator=(const CComPtr& other) throw() { return *this = other.p; }

    Quillmark::CLogger* operator->() const throw() { return p; }
    operator Quillmark::CLogger*() const throw() { return p; }
    bool operator!() const throw() { return p == nullptr; }
    Quillmark::CLogger** operator&() throw() { return &p; }

    void Release() throw() {
        Quillmark::CLogger* const old = p;
        if (old != nullptr) {
            p = nullptr;
            old->Release();
        }
    }
    void Attach(Quillmark::CLogger* object) throw() {
        if (p != nullptr) {
            p->Release();
        }
        p = object;
    }
    Quillmark::CLogger* Detach() throw() {
        Quillmark::CLogger* const held = p;
        p = nullptr;
        return held;
    }
    // A reference of its own for *target (0), or E_POINTER (0x80004003) for a null target.
    long CopyTo(Quillmark::CLogger** target) throw() {
        if (target == nullptr) {
            return static_cast<long>(0x80004003L);
        }
        *target = p;
        if (p != nullptr) {
            p->AddRef();
        }
        return 0;
    }

    Quillmark::CLogger* p;
};

}  // namespace ATL
PENHOLD_ATL_TAGS_END
#endif
