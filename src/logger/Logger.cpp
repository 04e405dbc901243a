#include <limits>

#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "msvc/SharedTable.h"
#include "penhold/Penhold.h"
#include "platform/FileSystem.h"
#include "sink/LoggerFileIO.h"
#include "sink/SinkRegistry.h"

namespace Quillmark {

namespace {

const WCHAR kDefaultFileName[] = PENHOLD_TEXT("Runtime.log");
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
    AdoptSharedTable(*this);
}

CLogger::CLogger(const CLogger& other) : CUnknown(other) {
    CLoggerState& self = CLoggerState::MakeIn(*this, kLowestThreshold);
    const CLoggerState& source = CLoggerState::Of(other);
    // DirectToFile may be changing the source's sink and file name on another thread.
    CLockerScope hold(RegistryLock());
    try {
        self.fileName = source.fileName;
        self.type = source.type;
    } catch (...) {
    }
    self.sink = source.sink;
    self.threshold.store(source.threshold.load(std::memory_order_relaxed),
                         std::memory_order_relaxed);
    AdoptSharedTable(*this);
}

CLogger::~CLogger() { CLoggerState::Of(*this).~CLoggerState(); }

CLogger& CLogger::operator=(const CLogger& other) {
    if (this == &other) {
        return *this;
    }
    CLoggerState& self = CLoggerState::Of(*this);
    const CLoggerState& source = CLoggerState::Of(other);
    CLockerScope hold(RegistryLock());
    try {
        WideString fileName(source.fileName);
        WideString type(source.type);
        self.fileName.swap(fileName);
        self.type.swap(type);
    } catch (...) {
        // Both texts or neither: a logger never pairs one source's file name with its own type.
    }
    self.sink = source.sink;
    self.threshold.store(source.threshold.load(std::memory_order_relaxed),
                         std::memory_order_relaxed);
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
    const RegistryScope hold;
    if (!hold.Held()) {
        return 0;
    }
    CLoggerState& self = CLoggerState::Of(*this);
    try {
        if (!self.sink || self.fileName != path) {
            CComPtr<CLoggerFileIO> sink = GetFileIO(path);
            if (!sink) {
                self.sink = nullptr;
                return 0;
            }
            // The logger keeps its own path, so a failed open is retried there and nowhere else.
            WideString fileName(path);
            self.sink = sink;
            self.fileName.swap(fileName);
        }
        if (!self.sink->IsOpen()) {
            // path may have pointed into the file name just replaced; the stored copy is equal.
            const WCHAR* const fileName = self.fileName.c_str();
            CComPtr<CLoggerFileIO> holder = FindSinkHoldingFile(fileName);
            if (holder) {
                self.sink = holder;
            } else if (self.sink->TryOpen(fileName) == CLoggerFileIO::OpenResult::NoMemory) {
                // Unlike a file that cannot be opened yet, this is reported: the caller's line
                // would otherwise vanish behind a 1.
                return 0;
            }
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace Quillmark
