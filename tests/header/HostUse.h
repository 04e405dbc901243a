#pragma once
// What every host below does with the logger, so that the templates and inline members of the
// public header are instantiated next to the other library's names.

#include <penhold/Penhold.h>

inline int LogFromHost() {
    CComPtr<Quillmark::CLogger> log = Quillmark::CLogger::GetLogger(PENHOLD_TEXT("Host"));
    if (!log) {
        return 0;
    }
    CComPtr<Quillmark::CLogger> copy = log;
    return copy->WriteLogLine(PENHOLD_TEXT("ready"), Quillmark::Level::Info);
}
