#include "sink/LoggerFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "module/ProcessObjects.h"
#include "platform/SystemHooks.h"
#include "sink/ShortCopy.h"
#include "sink/WideToUtf8.h"

namespace Quillmark {

namespace {

const WCHAR kBackupSuffix[] = PENHOLD_TEXT(".logbk");
// "N": a child process of the host must not inherit the handle, or a rotation's move may fail.
const WCHAR kTruncatingMode[] = PENHOLD_TEXT("wbN");
const WCHAR kAppendingMode[] = PENHOLD_TEXT("abN");
// After a move that failed (another program holds the file without delete sharing, a folder
// under the backup name), the full file takes the lines and the move is tried again only once
// this much time has passed: a second, in the clock's 100 ns ticks. Retrying at every line would
// close, fail and reopen for each of them.
constexpr uint64_t kMoveRetryTicks = 10000000;

}  // namespace

// Collects the bytes of one line in the sink's buffer and hands them to the file in as few writes
// as the buffer allows. Once a write has failed, the rest of the line is dropped: the file has been
// cut back to where the line began, and a tail alone would merge into the next line.
class CLoggerFileIO::PendingBytes {
public:
    explicit PendingBytes(CLoggerFileIO& sink)
        : m_sink(sink),
          m_buffer(sink.m_lineBuffer),
          m_used(0),
          m_failed(false),
          m_lineStart(sink.m_position) {}

    PendingBytes(const PendingBytes&) = delete;
    PendingBytes& operator=(const PendingBytes&) = delete;

    size_t Size() const { return m_used; }

    void Append(const char* bytes, size_t count) {
        if (count <= kShortCopyLimit && kShortCopyLimit <= sizeof(m_buffer) - m_used) {
            // The head of every line, whose length is known only now.
            CopyShort(m_buffer + m_used, bytes, count);
            m_used += count;
            return;
        }
        if (count <= sizeof(m_buffer) - m_used) {
            std::memcpy(m_buffer + m_used, bytes, count);
            m_used += count;
            return;
        }
        while (count > 0) {
            if (m_used == sizeof(m_buffer)) {
                Flush();
            }
            const size_t chunk = std::min(count, sizeof(m_buffer) - m_used);
            std::memcpy(m_buffer + m_used, bytes, chunk);
            m_used += chunk;
            bytes += chunk;
            count -= chunk;
        }
    }

    void AppendUnits(const WCHAR* units, size_t count) {
        while (count > 0) {
            size_t room = (sizeof(m_buffer) - m_used) / kMaxUtf8BytesPerUnit;
            if (room == 0) {
                Flush();
                room = sizeof(m_buffer) / kMaxUtf8BytesPerUnit;
            }
            const size_t chunk = std::min(count, room);
            m_used += EncodeUnits(units, chunk, m_buffer + m_used);
            units += chunk;
            count -= chunk;
        }
    }

    // False once a write of this line has failed.
    bool Flush() {
        if (m_used > 0 && !m_failed) {
            m_failed = !m_sink.Commit(m_buffer, m_used, m_lineStart);
        }
        m_used = 0;
        return !m_failed;
    }

private:
    CLoggerFileIO& m_sink;
    char (&m_buffer)[kLineBufferSize];
    size_t m_used;
    bool m_failed;
    const int64_t m_lineStart;
};

CLoggerFileIO::CLoggerFileIO()
    : m_stream(nullptr),
      m_sizeLimit(kLogFileSizeLimit),
      m_position(0),
      m_rotatable(false),
      m_everOpened(false),
      m_moveFailed(false),
      m_failedMoveTicks(0) {}

CLoggerFileIO::~CLoggerFileIO() { CloseStream(); }

int CLoggerFileIO::Open(const WCHAR* path) { return TryOpen(path) == OpenResult::Opened ? 1 : 0; }

CLoggerFileIO::OpenResult CLoggerFileIO::TryOpen(const WCHAR* path) {
    if (path == nullptr || m_stream != nullptr) {
        return OpenResult::NotOpened;
    }
    WideString newPath;
    WideString backupPath;
    try {
        newPath.assign(path);
        backupPath = newPath + kBackupSuffix;
    } catch (...) {
        return OpenResult::NoMemory;
    }
    errno = 0;
    if (!OpenStream(path)) {
        return errno == ENOMEM ? OpenResult::NoMemory : OpenResult::NotOpened;
    }
    m_path.swap(newPath);
    m_backupPath.swap(backupPath);
    return OpenResult::Opened;
}

int CLoggerFileIO::WriteRaw(const char* text) {
    if (m_stream == nullptr || text == nullptr) {
        return 0;
    }
    CLockerScope hold(&m_lock);
    Commit(text, std::strlen(text), m_position);
    return 1;
}

int CLoggerFileIO::WriteText(const WCHAR* text) {
    if (m_stream == nullptr || text == nullptr) {
        return 0;
    }
    CLockerScope hold(&m_lock);
    if (NeedsRotation(0)) {
        Rotate();
    }
    if (m_stream == nullptr) {
        return 0;
    }
    std::string bytes;
    try {
        bytes = WideToUtf8(text);
    } catch (...) {
        // No memory for the text: it is written empty, as when the conversion finds none.
    }
    Commit(bytes.data(), bytes.size(), m_position);
    return 1;
}

int CLoggerFileIO::WriteLine(const WCHAR* text) {
    if (m_stream == nullptr || text == nullptr) {
        return 0;
    }
    CLockerScope hold(&m_lock);
    std::string bytes;
    try {
        bytes = WideToUtf8(text);
    } catch (...) {
    }
    PendingBytes line(*this);
    line.Append(bytes.data(), bytes.size());
    line.Append("\r\n", 2);
    line.Flush();
    return 1;
}

int CLoggerFileIO::Rotate() {
    // A registry lock that is busy now is left alone: waiting for it under the line lock could
    // wait for a thread that waits for this line lock. The full file takes the line, and the
    // next one tries again.
    CLocker* const registry = RegistryLock();
    if (registry == nullptr || !registry->TryLock()) {
        return 0;
    }
    const int reopened = MoveAside();
    registry->Unlock();
    return reopened;
}

int CLoggerFileIO::MoveAside() {
    CloseStream();
    // When the move fails the full file is reopened for appending, and a line tries again once
    // kMoveRetryTicks have passed.
    m_moveFailed = Platform::Hooks().moveFileReplacing(m_path.c_str(), m_backupPath.c_str()) == 0;
    if (m_moveFailed) {
        m_failedMoveTicks = Now();
    }
    return OpenStream(m_path.c_str()) ? 1 : 0;
}

void CLoggerFileIO::WriteLogRecord(const char* head, size_t headLength, const WideString& type,
                                   const WCHAR* message) {
    CLockerScope hold(&m_lock);
    WriteLogRecordHeld(head, headLength, type, message);
}

void CLoggerFileIO::WriteLogRecordHeld(const char* head, size_t headLength, const WideString& type,
                                       const WCHAR* message) {
    if (m_stream == nullptr) {
        return;
    }
    // The same check as for the pieces, as if the head were written, but the line that finds the
    // file full starts the fresh file whole: the full one ends with its last whole line.
    if (NeedsRotation(static_cast<int64_t>(headLength))) {
        Rotate();
        if (m_stream == nullptr) {
            return;
        }
    }
    PendingBytes line(*this);
    line.Append(head, headLength);
    line.AppendUnits(type.data(), type.size());
    line.Append(" - ", 3);
    if (message != nullptr) {
        line.AppendUnits(message, UnitCount(message));
    }
    line.Append("\r\n", 2);
    line.Flush();
}

bool CLoggerFileIO::HoldsFile(const Platform::FileIdentity& identity) const {
    return m_stream != nullptr && m_identity == identity;
}

bool CLoggerFileIO::OpenStream(const WCHAR* path) {
    FILE* stream =
        Platform::Hooks().openFile(path, m_everOpened ? kAppendingMode : kTruncatingMode);
    if (stream == nullptr) {
        return false;
    }
    // Lines are assembled in memory and written whole, so a stream buffer would only delay them.
    setvbuf(stream, nullptr, _IONBF, 0);
    Platform::OpenFileInfo info;
    if (Platform::QueryOpenFile(stream, &info)) {
        m_identity = info.identity;
        m_rotatable = info.regular;
        m_position = info.size;
    } else {
        m_identity = Platform::FileIdentity();
        m_rotatable = false;
        m_position = 0;
    }
    m_stream = stream;
    m_osFile = Platform::OsFileOf(stream);
    m_everOpened = true;
    return true;
}

void CLoggerFileIO::CloseStream() {
    if (m_stream != nullptr) {
        fclose(m_stream);
        m_stream = nullptr;
    }
}

bool CLoggerFileIO::NeedsRotation(int64_t pendingBytes) const {
    // Devices and pipes have no size to speak of; moving them aside would be wrong.
    if (!m_rotatable || m_position + pendingBytes <= m_sizeLimit) {
        return false;
    }
    if (!m_moveFailed) {
        return true;
    }
    // A clock set back counts as time passed, so that it cannot put the retry off.
    const uint64_t now = Now();
    return now < m_failedMoveTicks || now - m_failedMoveTicks >= kMoveRetryTicks;
}

uint64_t CLoggerFileIO::Now() {
    FILETIME now;
    Platform::Hooks().getSystemTimeAsFileTime(&now);
    return Platform::FileTimeTicks(now);
}

bool CLoggerFileIO::Commit(const char* bytes, size_t count, int64_t lineStart) {
    if (m_stream == nullptr) {
        return false;
    }
    if (Platform::WriteFileBytes(m_osFile, bytes, count)) {
        m_position += static_cast<int64_t>(count);
        return true;
    }
    // A full disk or a lost file: cut back the partial line, so the next line starts clean.
    if (Platform::TruncateFile(m_stream, lineStart)) {
        m_position = lineStart;
    } else {
        Platform::OpenFileInfo info;
        if (Platform::QueryOpenFile(m_stream, &info)) {
            m_position = info.size;
        }
    }
    return false;
}

}  // namespace Quillmark
