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

class PENHOLD_API CLogger : public CUnknown {
public:
    // The same logger for the same name (exact, case-sensitive), made on first request with the
    // name as its type text. Empty for a null name or when no memory could be had.
    static CComPtr<CLogger> GetLogger(const WideChar* name);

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

private:
    friend struct CLoggerInspector;
    friend struct CLoggerState;

    // 1 when the text is shorter than 512 code units; a longer one is stored all the same.
    int SetType(const WideChar* type);
    CComPtr<CLoggerFileIO> GetFileIO(const WideChar* path);

    // The file name, type text, sink and threshold, laid out by the module alone (CLoggerState)
    // and touched only by its own code: the class has the same size and layout whatever standard
    // library the host compiles with.
    alignas(void*) unsigned char m_state[sizeof(void*) == 8 ? 80 : 56];
};

}  // namespace Quillmark
