// The part of the MSVC-built host's process that is built by mingw-w64, as a plugin of GCC's C++
// ABI would be: it gets loggers by name, writes through them, and reaches loggers the MSVC side
// made through their table as GCC reads it.

#include <penhold/Penhold.h>

#include <cwchar>

using Quillmark::CLogger;

extern "C" {

// The process's logger of this name, with a reference for the caller.
__declspec(dllexport) CLogger* MingwPartGetLogger(const wchar_t* name) {
    CComPtr<CLogger> logger = CLogger::GetLogger(name);
    if (logger) {
        logger->AddRef();
    }
    return logger.p;
}

// Writes "mingw line 0" ... through the logger of this name; the number of lines written.
__declspec(dllexport) int MingwPartWriteLines(const wchar_t* name, int count) {
    CComPtr<CLogger> logger = CLogger::GetLogger(name);
    int written = 0;
    for (int i = 0; logger && i < count; ++i) {
        wchar_t text[32];
        std::swprintf(text, sizeof text / sizeof text[0], L"mingw line %d", i);
        written += logger->WriteLogLine(text, Quillmark::Level::Info);
    }
    return written;
}

// A logger this part allocates, directed to the path, for the MSVC side to delete.
__declspec(dllexport) CLogger* MingwPartNewLogger(const wchar_t* path) {
    CLogger* const logger = new CLogger;
    if (logger != nullptr) {
        logger->DirectToFile(path);
        logger->WriteLogLine(L"newed by mingw", Quillmark::Level::Info);
    }
    return logger;
}

// GetUnknown through the table (slot 4): 1 when it gives the object itself, with a reference.
__declspec(dllexport) int MingwPartGetUnknown(CLogger* logger) {
    CUnknown* const object = logger;
    Quillmark::Com::IUnknown* unknown = nullptr;
    const bool same = object->GetUnknown(&unknown) == Quillmark::Com::kOk &&
                      unknown == static_cast<Quillmark::Com::IUnknown*>(logger);
    if (unknown != nullptr) {
        unknown->Release();
    }
    return same ? 1 : 0;
}

// Release through the table (slot 2); the count it returns.
__declspec(dllexport) unsigned long MingwPartRelease(Quillmark::Com::IUnknown* object) {
    return object->Release();
}

// GCC's `delete` through the table (slot 6, GCC's deleting destructor).
__declspec(dllexport) void MingwPartDelete(CLogger* logger) {
    delete static_cast<CUnknown*>(logger);
}
}
