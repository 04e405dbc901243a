#include <limits>

#include "logger/CurrentSinkHold.h"
#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

namespace {

constexpr int32_t kLowestThreshold = std::numeric_limits<int32_t>::min();
constexpr size_t kTypeTextLimit = 512;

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
    // DirectToFile and operator= may be changing the source on another thread; after teardown
    // operator= still may, so the lock is taken whatever the library's state.
    CLockerScope hold(CopyLock());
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
            // Taken after teardown too (the lock is never freed): another thread's assignment to
            // the source changes its strings and sink only under it.
            CLockerScope registry(CopyLock());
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

}  // namespace Quillmark
