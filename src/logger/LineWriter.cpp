#include "logger/LineHead.h"
#include "logger/LoggerState.h"
#include "module/ProcessObjects.h"
#include "penhold/Penhold.h"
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
    CLoggerState& self = CLoggerState::Of(*this);
    // Tested under the lock: another thread may be directing this logger right now. The lock is
    // re-entrant, so DirectToFile takes it again without waiting.
    if (!self.sink || !self.sink->IsOpen()) {
        const Platform::PreservedErrorState keepCallerErrors;
        if (!self.sink && self.fileName.empty()) {
            // Constructed without memory for its default file name: it takes that name now, from
            // a logger made afresh, or the call fails for lack of memory.
            const CLogger defaults;
            if (CLoggerState::Of(defaults).fileName.empty() ||
                DirectToFile(CLoggerState::Of(defaults).fileName.c_str()) == 0) {
                return 0;
            }
        } else if (DirectToFile(self.fileName.c_str()) == 0) {
            return 0;
        }
    }
    if (self.threshold.load(std::memory_order_relaxed) > level) {
        return 1;
    }
    const Platform::PreservedErrorState keepCallerErrors;
    FILETIME now;
    Platform::Hooks().getSystemTimeAsFileTime(&now);
    char head[kLineHeadCapacity];
    size_t length = g_timestamps.Format(now, head);
    length += AppendLevelTag(level, head + length);
    self.sink->WriteLogRecord(head, length, self.type, text);
    return 1;
}

}  // namespace Quillmark
