#include <limits>

#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"
#include "platform/ModulePin.h"
#include "sink/LoggerFileIO.h"
#include "sink/SinkRegistry.h"

namespace Quillmark {

namespace {

const WCHAR kDefaultFileName[] = PENHOLD_TEXT("Runtime.log");
constexpr int32_t kLowestThreshold = std::numeric_limits<int32_t>::min();
constexpr size_t kTypeTextLimit = 512;

// The line lock of the sink a logger points to, taken under the registry lock only if it is free:
// a line may hold it for good (a write stuck on the file), and the registry lock must stay free
// for every other logger. When it is busy, the caller lets go of the registry lock, waits for
// the line lock as a line of this logger would (Wait), and starts over.
class CurrentSinkHold {
public:
    explicit CurrentSinkHold(const CLoggerState& self)
        : m_sink(self.sink.Get()), m_held(m_sink == nullptr || m_sink->LineLock()->TryLock()) {
        if (!m_held) {
            // Kept alive while the caller waits outside the registry lock.
            m_busy = m_sink;
        }
    }
    ~CurrentSinkHold() {
        if (m_held && m_sink != nullptr) {
            m_sink->LineLock()->Unlock();
        }
    }
    CurrentSinkHold(const CurrentSinkHold&) = delete;
    CurrentSinkHold& operator=(const CurrentSinkHold&) = delete;

    bool Held() const { return m_held; }
    CComPtr<CLoggerFileIO> Busy() const { return m_busy; }

    // With the registry lock given back: until the line that holds the busy lock has ended.
    static void Wait(CLoggerFileIO* busy) { CLockerScope line(busy->LineLock()); }

private:
    CLoggerFileIO* m_sink;
    bool m_held;
    CComPtr<CLoggerFileIO> m_busy;
};

}  // namespace

CLogger::CLogger() {
    CLoggerState& self = CLoggerState::MakeIn(*this, kLowestThreshold);
    try {
        self.fileName = kDefaultFileName;
    } catch (...) {
        // No memory: the name stays empty and the first line tries to open that; nothing throws.
    }
}

CLogger::CLogger(const CLogger& other) : CUnknown(other) {
    CLoggerState& self = CLoggerState::MakeIn(*this, kLowestThreshold);
    const CLoggerState& source = CLoggerState::Of(other);
    // DirectToFile and operator= may be changing the source on another thread.
    CLockerScope hold(RegistryLock());
    try {
        self.fileName = source.fileName;
        self.type = source.type;
    } catch (...) {
    }
    // Nobody else knows this logger yet: no line lock to take.
    self.sink.Exchange(source.sink.Get(), source.sink.MarkedOpen());
    self.threshold.store(source.threshold.load(std::memory_order_relaxed),
                         std::memory_order_relaxed);
}

CLogger::~CLogger() { CLoggerState::Of(*this).~CLoggerState(); }

CLogger& CLogger::operator=(const CLogger& other) {
    if (this == &other) {
        return *this;
    }
    CLoggerState& self = CLoggerState::Of(*this);
    const CLoggerState& source = CLoggerState::Of(other);
    CLoggerFileIO* released = nullptr;
    for (;;) {
        CComPtr<CLoggerFileIO> busy;
        {
            // Without the registry lock (never made, or teardown) copies still work on what the
            // loggers hold.
            CLockerScope registry(RegistryLock());
            const CurrentSinkHold line(self);
            if (line.Held()) {
                try {
                    WideString fileName(source.fileName);
                    WideString type(source.type);
                    self.fileName.swap(fileName);
                    self.type.swap(type);
                } catch (...) {
                    // Both texts or neither: a logger never pairs one source's file name with its
                    // own type.
                }
                released = self.sink.Exchange(source.sink.Get(), source.sink.MarkedOpen());
                self.threshold.store(source.threshold.load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
                break;
            }
            busy = line.Busy();
        }
        CurrentSinkHold::Wait(busy);
    }
    // Released with no lock held: should it be the last reference (after teardown), the sink's
    // destructor frees its line lock.
    if (released != nullptr) {
        released->Release();
    }
    return *this;
}

int CLogger::SetLogLevel(unsigned long level) {
    CLoggerState::Of(*this).threshold.store(
        static_cast<int32_t>(static_cast<uint32_t>(level & 0xFFFFFFFFul)),
        std::memory_order_relaxed);
    return 1;
}

int CLogger::SetType(const WCHAR* type) {
    if (type == nullptr) {
        return 0;
    }
    WideString& stored = CLoggerState::Of(*this).type;
    try {
        stored = type;
    } catch (...) {
        return 0;
    }
    return stored.size() < kTypeTextLimit ? 1 : 0;
}

int CLogger::DirectToFile(const WCHAR* path) {
    if (path == nullptr) {
        return 0;
    }
    const Platform::PreservedErrorState keepCallerErrors;
    return CLoggerState::Attach(*this, path);
}

namespace {

enum class AttachStep { Done, Failed, WaitForLine };

// Attach's work under the registry lock. *busy is the current sink's line lock to wait for when
// it was held by a line; *released the old sink, to be released once no lock is held.
AttachStep AttachHeld(CLogger& logger, CLoggerState& self, const WCHAR* path,
                      CComPtr<CLoggerFileIO> (*getFileIO)(CLogger&, const WCHAR*),
                      CComPtr<CLoggerFileIO>* busy, CLoggerFileIO** released) {
    const WCHAR* target = path;
    CLoggerFileIO* const current = self.sink.Get();
    if (target == nullptr) {
        // Constructed without memory for its default file name, a logger takes that name now.
        target =
            current == nullptr && self.fileName.empty() ? kDefaultFileName : self.fileName.c_str();
    }
    const bool renamed = current == nullptr || self.fileName != target;
    CComPtr<CLoggerFileIO> next(current);
    WideString fileName;
    if (renamed) {
        next = getFileIO(logger, target);
        if (!next) {
            const CurrentSinkHold line(self);
            if (!line.Held()) {
                *busy = line.Busy();
                return AttachStep::WaitForLine;
            }
            *released = self.sink.Exchange(nullptr, false);
            return AttachStep::Failed;
        }
        // The logger keeps its own path, so a failed open is retried there and nowhere else.
        fileName.assign(target);
    }
    AttachStep result = AttachStep::Done;
    if (!next->IsOpen()) {
        CComPtr<CLoggerFileIO> holder = FindSinkHoldingFile(target);
        if (holder) {
            next = holder;
        } else {
            // A closed sink's line lock is held only for moments: no write can be stuck on it.
            CLockerScope line(next->LineLock());
            switch (next->TryOpen(target)) {
                case CLoggerFileIO::OpenResult::Opened:
                    Platform::KeepModuleIfWritesMayHang(next->Handle());
                    break;
                case CLoggerFileIO::OpenResult::NoMemory:
                    // Unlike a file that cannot be opened yet, this is reported: the caller's line
                    // would otherwise vanish behind a 1.
                    result = AttachStep::Failed;
                    break;
                case CLoggerFileIO::OpenResult::NotOpened:
                    break;
            }
        }
    }
    if (next.p == current && !renamed) {
        if (next->IsOpen()) {
            self.sink.MarkOpen();
        }
        return result;
    }
    const CurrentSinkHold line(self);
    if (!line.Held()) {
        *busy = line.Busy();
        return AttachStep::WaitForLine;
    }
    *released = self.sink.Exchange(next, next->IsOpen());
    if (renamed) {
        // target may have pointed into the file name replaced here; it is not used again.
        self.fileName.swap(fileName);
    }
    return result;
}

}  // namespace

int CLoggerState::Attach(CLogger& logger, const WCHAR* path) {
    CLoggerState& self = Of(logger);
    for (;;) {
        CComPtr<CLoggerFileIO> busy;
        CLoggerFileIO* released = nullptr;
        AttachStep step = AttachStep::Failed;
        {
            const RegistryScope registry;
            if (!registry.Held()) {
                return 0;
            }
            try {
                step = AttachHeld(
                    logger, self, path,
                    [](CLogger& owner, const WCHAR* file) { return owner.GetFileIO(file); }, &busy,
                    &released);
            } catch (...) {
                step = AttachStep::Failed;
            }
        }
        if (released != nullptr) {
            released->Release();
        }
        if (step != AttachStep::WaitForLine) {
            return step == AttachStep::Done ? 1 : 0;
        }
        CurrentSinkHold::Wait(busy);
    }
}

}  // namespace Quillmark
