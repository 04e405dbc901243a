#include "logger/LineHead.h"
#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"
#include "platform/SystemHooks.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

namespace {

enum class LineEnd { Written, FileClosed, LibraryClosed };

// Takes the line lock of the sink the logger points to, making sure it still points there once
// the lock is held (a redirect changes the pointer only with the old sink's lock held). Null
// when the library closed meanwhile or the logger points at no sink.
CLoggerFileIO* HoldCurrentSink(CLoggerState& self, CComPtr<CLoggerFileIO>* waitedFor,
                               LineEnd* end) {
    for (;;) {
        CLoggerFileIO* sink = nullptr;
        {
            // From reading the pointer to holding the lock, only the registry keeps the sink
            // alive (another thread may point the logger elsewhere meanwhile): teardown waits
            // for this span before it empties the registry.
            const LineWindow window;
            if (!LineWindow::LibraryStillOpen()) {
                *end = LineEnd::LibraryClosed;
                return nullptr;
            }
            sink = self.sink.Get();
            if (sink == nullptr) {
                *end = LineEnd::FileClosed;
                return nullptr;
            }
            if (sink->LineLock()->TryLock()) {
                if (self.sink.Get() == sink) {
                    return sink;
                }
                sink->LineLock()->Unlock();
                continue;
            }
            // Another line has the file: wait for it outside the span, holding a reference.
            *waitedFor = sink;
        }
        sink->LineLock()->Lock();
        if (!LibraryOpen()) {
            sink->LineLock()->Unlock();
            *end = LineEnd::LibraryClosed;
            return nullptr;
        }
        if (self.sink.Get() == sink) {
            return sink;
        }
        sink->LineLock()->Unlock();
    }
}

LineEnd WriteThroughSink(CLoggerState& self, const WCHAR* text, int level) {
    // Released only after the lock: it may be the last reference once teardown has begun.
    CComPtr<CLoggerFileIO> waitedFor;
    LineEnd end = LineEnd::Written;
    CLoggerFileIO* const sink = HoldCurrentSink(self, &waitedFor, &end);
    if (sink == nullptr) {
        return end;
    }
    if (!sink->IsOpen()) {
        self.sink.ClearOpenMark(sink);
        end = LineEnd::FileClosed;
    } else {
        // The clock is read under the line lock, so each file's lines are in time order.
        FILETIME now;
        Platform::Hooks().getSystemTimeAsFileTime(&now);
        char head[kLineHeadCapacity];
        size_t length = sink->Timestamps().Format(now, head);
        length += AppendLevelTag(level, head + length);
        sink->WriteLogRecordHeld(head, length, self.type, text);
    }
    sink->LineLock()->Unlock();
    return end;
}

// Everything but the dropped line, out of line: the dropped line then needs no stack frame.
__attribute__((noinline)) int AttachAndWrite(CLogger& logger, const WCHAR* text, int level) {
    CLoggerState& self = CLoggerState::Of(logger);
    bool attached = false;
    if (!self.sink.MarkedOpen()) {
        const Platform::PreservedErrorState keepCallerErrors;
        // A line to be dropped does not wait for another thread's open of the file.
        const bool written = self.threshold.load(std::memory_order_relaxed) <= level;
        if (CLoggerState::Attach(logger, nullptr, written) == 0) {
            return 0;
        }
        attached = true;
    }
    if (self.threshold.load(std::memory_order_relaxed) > level) {
        return 1;
    }
    // The caller's errno (and last error) is kept wherever system calls are made: around the
    // clock, opening and writing, and inside a contended lock.
    const Platform::PreservedErrorState keepCallerErrors;
    for (;;) {
        switch (WriteThroughSink(self, text, level)) {
            case LineEnd::Written:
                return 1;
            case LineEnd::LibraryClosed:
                return 0;
            case LineEnd::FileClosed:
                // A file that cannot be opened yet loses the line, as before: one try per line.
                if (attached) {
                    return 1;
                }
                if (CLoggerState::Attach(logger, nullptr) == 0) {
                    return 0;
                }
                attached = true;
                break;
        }
    }
}

}  // namespace

int CLogger::WriteLogLine(const WCHAR* text, int level) {
    // A line to be dropped reads two words of its logger that no line writes: whether the
    // logger's file was open when it last looked, and the threshold. It takes no lock, makes no
    // system call and writes nothing, so its cost does not grow with threads; nor does it ask
    // whether the library is still open, since it writes nothing either way. Only a logger
    // without an open file must first be directed to it, so that a file that cannot be opened yet
    // is tried at every call.
    const CLoggerState& self = CLoggerState::Of(*this);
    if (static_cast<int>(self.sink.MarkedOpen()) &
        static_cast<int>(self.threshold.load(std::memory_order_relaxed) > level)) {
        return 1;
    }
    if (!LibraryOpen()) {
        return 0;
    }
    return AttachAndWrite(*this, text, level);
}

}  // namespace Quillmark
