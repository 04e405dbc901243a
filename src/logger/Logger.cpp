#include <limits>

#include "logger/Penhold.h"
#include "module/ProcessObjects.h"
#include "platform/FileSystem.h"
#include "sink/LoggerFileIO.h"
#include "sink/SinkRegistry.h"

namespace Quillmark {

namespace {

const WCHAR kDefaultFileName[] = PENHOLD_TEXT("Runtime.log");
constexpr int32_t kLowestThreshold = std::numeric_limits<int32_t>::min();
constexpr size_t kTypeTextLimit = 512;

}  // namespace

CLogger::CLogger() : m_threshold(kLowestThreshold) {
    try {
        m_fileName = kDefaultFileName;
    } catch (...) {
        // No memory: the name stays empty and the first line tries to open that; nothing throws.
    }
}

CLogger::CLogger(const CLogger& other) : CUnknown(other), m_threshold(kLowestThreshold) {
    // DirectToFile may be changing the source's sink and file name on another thread.
    CLockerScope hold(RegistryLock());
    try {
        m_fileName = other.m_fileName;
        m_type = other.m_type;
    } catch (...) {
    }
    m_sink = other.m_sink;
    m_threshold.store(other.m_threshold.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

CLogger::~CLogger() {}

CLogger& CLogger::operator=(const CLogger& other) {
    if (this == &other) {
        return *this;
    }
    CLockerScope hold(RegistryLock());
    try {
        WideString fileName(other.m_fileName);
        WideString type(other.m_type);
        m_fileName.swap(fileName);
        m_type.swap(type);
    } catch (...) {
        // Both texts or neither: a logger never pairs one source's file name with its own type.
    }
    m_sink = other.m_sink;
    m_threshold.store(other.m_threshold.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

int CLogger::SetLogLevel(unsigned long level) {
    m_threshold.store(static_cast<int32_t>(static_cast<uint32_t>(level & 0xFFFFFFFFul)),
                      std::memory_order_relaxed);
    return 1;
}

int CLogger::SetType(const WCHAR* type) {
    if (type == nullptr) {
        return 0;
    }
    try {
        m_type = type;
    } catch (...) {
        return 0;
    }
    return m_type.size() < kTypeTextLimit ? 1 : 0;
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
    try {
        if (!m_sink || m_fileName != path) {
            CComPtr<CLoggerFileIO> sink = GetFileIO(path);
            if (!sink) {
                m_sink = nullptr;
                return 0;
            }
            // The logger keeps its own path, so a failed open is retried there and nowhere else.
            WideString fileName(path);
            m_sink = sink;
            m_fileName.swap(fileName);
        }
        if (!m_sink->IsOpen()) {
            // path may have pointed into the file name just replaced; the stored copy is equal.
            const WCHAR* const fileName = m_fileName.c_str();
            CComPtr<CLoggerFileIO> holder = FindSinkHoldingFile(fileName);
            if (holder) {
                m_sink = holder;
            } else if (m_sink->TryOpen(fileName) == CLoggerFileIO::OpenResult::NoMemory) {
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
