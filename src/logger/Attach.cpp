// Pointing a logger at the sink of its file, and opening that file. Whatever can wait without
// bound (an open, which waits for a FIFO's reader or a hung network share, a path's identity, and
// the dynamic loader, asked to keep the module loaded) runs with no lock of the library held. The
// registry lock is taken only to look up and to install, a line lock only when it is free or with
// the registry lock given back, so one stuck file holds up only its own loggers.

#include <atomic>
#include <cstdint>

#include "logger/CurrentSinkHold.h"
#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "sink/LoggerFileIO.h"
#include "sink/SinkRegistry.h"

namespace Quillmark {

namespace {

enum class Step { Done, Failed, Open, Again };

// Opens are tried again only after another thread's change of the same sink; a file that keeps
// closing under them (rotations that fail to reopen) does not keep a caller here.
constexpr int kOpenRounds = 3;

// A thread opening a file for a sink outside the locks, counted for teardown (which waits for it,
// and keeps a Windows module loaded for it) and for dropped lines of the same file.
class CountedOpener {
public:
    explicit CountedOpener(CLoggerFileIO* sink) : m_sink(sink) {
        g_openersOutside.fetch_add(1, std::memory_order_seq_cst);
        m_sink->Openers().fetch_add(1, std::memory_order_relaxed);
    }
    ~CountedOpener() {
        m_sink->Openers().fetch_sub(1, std::memory_order_relaxed);
        g_openersOutside.fetch_sub(1, std::memory_order_release);
    }
    CountedOpener(const CountedOpener&) = delete;
    CountedOpener& operator=(const CountedOpener&) = delete;

private:
    CLoggerFileIO* m_sink;
};

// Under the registry lock: points the logger at next, the sink of target, unless another thread
// changed the logger since current was read (Again). Open when next's file is still to be opened.
Step Install(CLoggerState& self, const WCHAR* path, const WideString& target,
             CLoggerFileIO* current, bool renamed, CLoggerFileIO* next,
             CComPtr<CLoggerFileIO>* busy, CLoggerFileIO** released) {
    const bool unchanged =
        self.sink.Get() == current && (path != nullptr || self.fileName == target ||
                                       (current == nullptr && self.fileName.empty()));
    if (!unchanged) {
        return Step::Again;
    }
    if (!renamed) {
        if (next->IsOpen()) {
            self.sink.MarkOpen();
            return Step::Done;
        }
        return Step::Open;
    }
    WideString fileName;
    try {
        fileName = target;
    } catch (...) {
        return Step::Failed;
    }
    const CurrentSinkHold line(self);
    if (!line.Held()) {
        *busy = line.Busy();
        return Step::Again;
    }
    if (next == nullptr) {
        *released = self.sink.Exchange(nullptr, false);
        return Step::Failed;
    }
    *released = self.sink.Exchange(next, next->IsOpen());
    // The logger keeps its own path, so a failed open is retried there and nowhere else.
    self.fileName.swap(fileName);
    return next->IsOpen() ? Step::Done : Step::Open;
}

enum class Opening { Installed, NotOpened, NoMemory, LibraryClosed };

// Opens target for next with no lock held, then installs it under the locks: in next, unless
// another thread's open won meanwhile, or in no sink when another sink holds that file already,
// whose sink the logger then writes through. The file that is not installed is closed.
Opening OpenFor(CLoggerState& self, const WideString& target, CLoggerFileIO* next, bool forLine) {
    if (!forLine && next->Openers().load(std::memory_order_relaxed) != 0) {
        return Opening::NotOpened;
    }
    const CountedOpener counted(next);
    CLoggerFileIO::Prepared file;
    switch (file.Open(target.c_str())) {
        case CLoggerFileIO::OpenResult::Opened:
            break;
        case CLoggerFileIO::OpenResult::NoMemory:
            return Opening::NoMemory;
        case CLoggerFileIO::OpenResult::NotOpened:
            return Opening::NotOpened;
    }
    for (;;) {
        CComPtr<CLoggerFileIO> busy;
        CLoggerFileIO* released = nullptr;
        bool adopted = false;
        {
            const RegistryScope registry;
            if (!registry.Held()) {
                return Opening::LibraryClosed;
            }
            if (next->IsOpen()) {
                return Opening::Installed;
            }
            const CComPtr<CLoggerFileIO> holder =
                file.Known() ? FindSinkHoldingFile(file.Identity()) : CComPtr<CLoggerFileIO>();
            if (holder) {
                if (self.sink.Get() == next) {
                    const CurrentSinkHold line(self);
                    if (line.Held()) {
                        released = self.sink.Exchange(holder, true);
                    } else {
                        busy = line.Busy();
                    }
                }
            } else if (next->LineLock()->TryLock()) {
                adopted = next->Adopt(file);
                if (!adopted) {
                    next->LineLock()->Unlock();
                }
            } else {
                busy = next;
            }
        }
        if (adopted) {
            // The line lock is still held: no line reaches the file before it is emptied.
            next->EmptyFirstFile();
            next->LineLock()->Unlock();
        }
        if (released != nullptr) {
            released->Release();
        }
        if (!busy) {
            return Opening::Installed;
        }
        CurrentSinkHold::Wait(busy);
    }
}

}  // namespace

int CLoggerState::Attach(CLogger& logger, const WCHAR* path, bool forLine) {
    CLoggerState& self = Of(logger);
    int opens = 0;
    for (;;) {
        WideString target;
        CComPtr<CLoggerFileIO> current;
        bool renamed = false;
        {
            const RegistryScope registry;
            if (!registry.Held()) {
                return 0;
            }
            current = self.sink.Get();
            try {
                if (path != nullptr) {
                    target.assign(path);
                } else if (current == nullptr && self.fileName.empty()) {
                    // Constructed without memory for its default file name, a logger takes that
                    // name now.
                    target.assign(kDefaultFileName);
                } else {
                    target = self.fileName;
                }
            } catch (...) {
                return 0;
            }
            renamed = current == nullptr || self.fileName != target;
            if (!renamed && current->IsOpen()) {
                self.sink.MarkOpen();
                return 1;
            }
        }
        // A new path string is looked up with no lock held: which file it names is asked of the
        // file system.
        const CComPtr<CLoggerFileIO> next = renamed ? logger.GetFileIO(target.c_str()) : current;
        CComPtr<CLoggerFileIO> busy;
        CLoggerFileIO* released = nullptr;
        Step step = Step::Failed;
        {
            const RegistryScope registry;
            if (!registry.Held()) {
                return 0;
            }
            step = Install(self, path, target, current, renamed, next, &busy, &released);
        }
        if (released != nullptr) {
            released->Release();
        }
        switch (step) {
            case Step::Done:
                return 1;
            case Step::Failed:
                return 0;
            case Step::Again:
                if (busy) {
                    CurrentSinkHold::Wait(busy);
                }
                continue;
            case Step::Open:
                break;
        }
        if (opens == kOpenRounds) {
            return 1;
        }
        ++opens;
        switch (OpenFor(self, target, next, forLine)) {
            case Opening::Installed:
                // Looked at again, and marked open, by the next round.
                break;
            case Opening::NotOpened:
                return 1;
            case Opening::NoMemory:
            case Opening::LibraryClosed:
                return 0;
        }
    }
}

}  // namespace Quillmark
