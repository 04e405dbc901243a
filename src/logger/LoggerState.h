#pragma once
// What a logger holds, kept in the bytes that the public class sets aside for it, so that the
// class's layout never depends on the standard library a host compiles with.

#include <atomic>
#include <cstdint>
#include <new>

#include "penhold/Penhold.h"
#include "platform/WinTypes.h"

namespace Quillmark {

struct CLoggerState {
    WideString fileName;
    WideString type;
    CComPtr<CLoggerFileIO> sink;
    std::atomic<int32_t> threshold;

    static CLoggerState& Of(CLogger& logger) noexcept {
        return *std::launder(reinterpret_cast<CLoggerState*>(logger.m_state));
    }

    static const CLoggerState& Of(const CLogger& logger) noexcept {
        return *std::launder(reinterpret_cast<const CLoggerState*>(logger.m_state));
    }

    // Constructs the state in a logger's storage; the state's members cannot throw here.
    static CLoggerState& MakeIn(CLogger& logger, int32_t threshold) noexcept {
        static_assert(sizeof(CLoggerState) <= sizeof(logger.m_state),
                      "the logger's state outgrew the storage the public class sets aside");
        static_assert(alignof(CLoggerState) <= alignof(void*),
                      "the logger's state needs more alignment than its storage has");
        return *new (logger.m_state) CLoggerState(threshold);
    }

    explicit CLoggerState(int32_t initialThreshold) noexcept : threshold(initialThreshold) {}
};

}  // namespace Quillmark
