#pragma once
// What a logger holds, kept in the bytes that the public class sets aside for it, so that the
// class's layout never depends on the standard library a host compiles with.
//
// What guards what (see also module/ProcessObjects.h):
// - the sink and the type text change only with the registry lock and the line lock of the sink
//   the logger points to (if any) both held, so a line, which holds that line lock, reads them
//   unchanged; copies read them under the registry lock;
// - the file name is read and changed under the registry lock;
// - the threshold and the sink word are atomic, read anywhere.

#include <atomic>
#include <cstdint>
#include <new>

#include "penhold/Penhold.h"
#include "platform/WinTypes.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

// A logger's file until it is directed elsewhere.
inline constexpr WCHAR kDefaultFileName[] = PENHOLD_TEXT("Runtime.log");

// The logger's sink, one counted reference, in one word with a mark that the sink's file was
// open when the logger last looked: a dropped line reads this word and nothing of the sink.
class SinkLink {
public:
    SinkLink() noexcept : m_word(0) {}
    ~SinkLink() {
        if (CLoggerFileIO* const sink = Get()) {
            sink->Release();
        }
    }
    SinkLink(const SinkLink&) = delete;
    SinkLink& operator=(const SinkLink&) = delete;

    CLoggerFileIO* Get() const noexcept { return Pointer(m_word.load(std::memory_order_acquire)); }
    bool MarkedOpen() const noexcept {
        return (m_word.load(std::memory_order_relaxed) & kOpenMark) != 0;
    }

    // Points at sink (taking a reference) and gives back the sink pointed at before, whose
    // reference the caller releases once it let go of that sink's line lock.
    CLoggerFileIO* Exchange(CLoggerFileIO* sink, bool open) noexcept {
        if (sink != nullptr) {
            sink->AddRef();
        }
        return Pointer(m_word.exchange(Word(sink, open), std::memory_order_acq_rel));
    }
    void MarkOpen() noexcept { m_word.fetch_or(kOpenMark, std::memory_order_release); }
    // By a line, under the sink's line lock, that found the file closed.
    void ClearOpenMark(CLoggerFileIO* sink) noexcept {
        uintptr_t expected = Word(sink, true);
        m_word.compare_exchange_strong(expected, Word(sink, false), std::memory_order_relaxed);
    }

private:
    static constexpr uintptr_t kOpenMark = 1;
    static_assert(alignof(CLoggerFileIO) > kOpenMark, "the mark needs a free low bit");

    static CLoggerFileIO* Pointer(uintptr_t word) noexcept {
        return reinterpret_cast<CLoggerFileIO*>(word & ~kOpenMark);
    }
    static uintptr_t Word(CLoggerFileIO* sink, bool open) noexcept {
        return reinterpret_cast<uintptr_t>(sink) | (open && sink != nullptr ? kOpenMark : 0);
    }

    std::atomic<uintptr_t> m_word;
};

struct CLoggerState {
    WideString fileName;
    WideString type;
    SinkLink sink;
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
        static_assert(sizeof(SinkLink) == sizeof(void*), "the sink word is one pointer wide");
        return *new (logger.m_state) CLoggerState(threshold);
    }

    // Points the logger at the sink of path, or of its own file name when path is null, and opens
    // that file if it is not open. 1 also when the file cannot be opened yet; 0 when the library
    // is closed or memory ran out. forLine false: for a line that will be dropped, which neither
    // waits for another thread's open of the file nor starts one beside it.
    static int Attach(CLogger& logger, const WCHAR* path, bool forLine = true);

    explicit CLoggerState(int32_t initialThreshold) noexcept : threshold(initialThreshold) {}
};

}  // namespace Quillmark
