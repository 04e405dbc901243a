/*
 * Static pass-throughs that read fields from the state CLoggerState::Of gives for a logger, and
 * that call CLogger's own SetType and GetFileIO. The returned references point into that state and
 * stay valid only while the logger lives.
 */
#pragma once
// The test suites' window into a logger's private state.

#include <cstdint>

#include "logger/LoggerState.h"
#include "penhold/Penhold.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

struct CLoggerInspector {
    static const WideString& FileName(const CLogger& logger) {
        return CLoggerState::Of(logger).fileName;
    }
    static const WideString& Type(const CLogger& logger) { return CLoggerState::Of(logger).type; }
    static CLoggerFileIO* Sink(const CLogger& logger) {
        return CLoggerState::Of(logger).sink.Get();
    }
    static int32_t Threshold(const CLogger& logger) {
        return CLoggerState::Of(logger).threshold.load();
    }
    static int SetType(CLogger& logger, const WCHAR* type) { return logger.SetType(type); }
    // GetFileIO hands back a CComPtr, which holds its own reference to the sink.
    static CComPtr<CLoggerFileIO> GetFileIO(CLogger& logger, const WCHAR* path) {
        return logger.GetFileIO(path);
    }
};

}  // namespace Quillmark
