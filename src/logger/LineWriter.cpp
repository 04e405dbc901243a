#include "logger/LineHead.h"
#include "logger/Penhold.h"
#include "module/ProcessObjects.h"
#include "platform/FileSystem.h"
#include "platform/SystemHooks.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

namespace {

// Used only under the registry lock.
TimestampFormatter g_timestamps;

}  // namespace

int CLogger::WriteLogLine(const WCHAR* text, int level) {
    // The caller's errno (and last error) is kept wherever system calls are made: around opening
    // and writing, and inside a contended lock. A dropped line makes none, and pays nothing.
    const RegistryScope hold;
    if (!hold.Held()) {
        return 0;
    }
    // Tested under the lock: another thread may be directing this logger right now. The lock is
    // re-entrant, so DirectToFile takes it again without waiting.
    if (!m_sink || !m_sink->IsOpen()) {
        const Platform::PreservedErrorState keepCallerErrors;
        if (!m_sink && m_fileName.empty()) {
            // Constructed without memory for its default file name: it takes that name now, from
            // a logger made afresh, or the call fails for lack of memory.
            const CLogger defaults;
            if (defaults.m_fileName.empty() || DirectToFile(defaults.m_fileName.c_str()) == 0) {
                return 0;
            }
        } else if (DirectToFile(m_fileName.c_str()) == 0) {
            return 0;
        }
    }
    if (m_threshold.load(std::memory_order_relaxed) > level) {
        return 1;
    }
    const Platform::PreservedErrorState keepCallerErrors;
    FILETIME now;
    Platform::Hooks().getSystemTimeAsFileTime(&now);
    char head[kLineHeadCapacity];
    size_t length = g_timestamps.Format(now, head);
    length += AppendLevelTag(level, head + length);
    m_sink->WriteLogRecord(head, length, m_type, text);
    return 1;
}

}  // namespace Quillmark
