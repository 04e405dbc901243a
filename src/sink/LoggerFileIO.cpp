#include "sink/LoggerFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "platform/ModulePin.h"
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

// The most bytes a record's line can take; the largest size_t when that would not fit in one.
size_t LineBound(size_t headLength, size_t typeUnits, size_t messageUnits) {
    constexpr size_t kFixedBytes = 5;  // " - " and CR LF
    const size_t most = SIZE_MAX / kMaxUtf8BytesPerUnit;
    if (typeUnits > most || messageUnits > most - typeUnits) {
        return SIZE_MAX;
    }
    const size_t textBytes = (typeUnits + messageUnits) * kMaxUtf8BytesPerUnit;
    return textBytes > SIZE_MAX - kFixedBytes - headLength ? SIZE_MAX
                                                           : textBytes + kFixedBytes + headLength;
}

}  // namespace

// Collects the bytes of one line and hands them to the file in one write, so that a writer ended
// by force (a thread terminated, the other threads of a Windows process ended before its teardown
// runs) leaves the line whole or absent. A line longer than the sink's own buffer goes through a
// heap buffer that the sink keeps for the next long line. Without memory for one, the line goes out
// in pieces, marked unfinished until its last piece, so that a writer ended between them leaves a
// line that the next line, or the file's close, cuts away. Once a write has failed, the rest of the
// line is dropped: the file has been cut back to where the line began, and a tail alone would merge
// into the next line.
class CLoggerFileIO::PendingBytes {
public:
    // neededBytes: the most the whole line can take.
    PendingBytes(CLoggerFileIO& sink, size_t neededBytes)
        : m_sink(sink),
          m_buffer(sink.m_lineBuffer),
          m_capacity(kLineBufferSize),
          m_ownBuffer(nullptr),
          m_used(0),
          m_failed(false),
          m_inPieces(false),
          m_lineStart(0) {
        sink.CutAbandonedLine();
        m_lineStart = sink.m_position;
        if (neededBytes > kLineBufferSize) {
            UseLongBuffer(neededBytes);
        }
    }
    ~PendingBytes() { delete[] m_ownBuffer; }

    PendingBytes(const PendingBytes&) = delete;
    PendingBytes& operator=(const PendingBytes&) = delete;

    size_t Size() const { return m_used; }

    void Append(const char* bytes, size_t count) {
        if (count <= kShortCopyLimit && kShortCopyLimit <= m_capacity - m_used) {
            // The head of every line, whose length is known only now.
            CopyShort(m_buffer + m_used, bytes, count);
            m_used += count;
            return;
        }
        if (count <= m_capacity - m_used) {
            std::memcpy(m_buffer + m_used, bytes, count);
            m_used += count;
            return;
        }
        while (count > 0) {
            if (m_used == m_capacity) {
                WritePiece(false);
            }
            const size_t chunk = std::min(count, m_capacity - m_used);
            std::memcpy(m_buffer + m_used, bytes, chunk);
            m_used += chunk;
            bytes += chunk;
            count -= chunk;
        }
    }

    void AppendUnits(const WCHAR* units, size_t count) {
        while (count > 0) {
            size_t room = (m_capacity - m_used) / kMaxUtf8BytesPerUnit;
            if (room == 0) {
                WritePiece(false);
                room = m_capacity / kMaxUtf8BytesPerUnit;
            }
            const size_t chunk = std::min(count, room);
            m_used += EncodeUnits(units, chunk, m_buffer + m_used);
            units += chunk;
            count -= chunk;
        }
    }

    // Writes what is left of the line; false once a write of this line has failed.
    bool Finish() {
        WritePiece(true);
        if (m_inPieces) {
            m_sink.m_unfinishedLineStart = -1;
        }
        return !m_failed;
    }

private:
    void UseLongBuffer(size_t neededBytes) {
        if (neededBytes <= m_sink.m_longLineCapacity) {
            m_buffer = m_sink.m_longLine;
            m_capacity = m_sink.m_longLineCapacity;
            return;
        }
        // Grown by doubling, so that lines growing a little at a time do not each reallocate.
        size_t size = neededBytes;
        if (neededBytes <= kKeptLineBufferSize) {
            size = std::max(m_sink.m_longLineCapacity, kLineBufferSize);
            while (size < neededBytes) {
                size *= 2;
            }
        }
        char* const grown = new (std::nothrow) char[size];
        if (grown == nullptr) {
            if (m_sink.m_longLineCapacity > kLineBufferSize) {
                m_buffer = m_sink.m_longLine;
                m_capacity = m_sink.m_longLineCapacity;
            }
            return;
        }
        m_buffer = grown;
        m_capacity = size;
        if (size > kKeptLineBufferSize) {
            // A rare giant line: its buffer goes with it rather than staying with the sink.
            m_ownBuffer = grown;
            return;
        }
        delete[] m_sink.m_longLine;
        m_sink.m_longLine = grown;
        m_sink.m_longLineCapacity = size;
    }

    void WritePiece(bool last) {
        if (m_used > 0 && !m_failed) {
            if (!last && !m_inPieces) {
                // The buffer is full and more is to come: the line goes out in pieces. It starts at
                // the real end of the file, where it is cut back to if it is left unfinished.
                m_inPieces = true;
                m_sink.SyncPosition();
                m_lineStart = m_sink.m_position;
                m_sink.m_unfinishedLineStart = m_lineStart;
            }
            m_failed = !m_sink.Commit(m_buffer, m_used, m_lineStart);
            if (m_failed && m_inPieces) {
                // Commit has cut the line away already.
                m_sink.m_unfinishedLineStart = -1;
            }
        }
        m_used = 0;
    }

    CLoggerFileIO& m_sink;
    char* m_buffer;
    size_t m_capacity;
    char* m_ownBuffer;
    size_t m_used;
    bool m_failed;
    bool m_inPieces;
    int64_t m_lineStart;
};

CLoggerFileIO::CLoggerFileIO()
    : m_stream(nullptr),
      m_open(false),
      m_identityGuard(false),
      m_openers(0),
      m_sizeLimit(kLogFileSizeLimit),
      m_position(0),
      m_rotatable(false),
      m_everOpened(false),
      m_identityKnown(false),
      m_emptyPending(false),
      m_moveFailed(false),
      m_failedMoveTicks(0),
      m_longLine(nullptr),
      m_longLineCapacity(0),
      m_unfinishedLineStart(-1) {}

CLoggerFileIO::~CLoggerFileIO() {
    CloseStream();
    delete[] m_longLine;
}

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
    CutAbandonedLine();
    Commit(text, std::strlen(text), m_position);
    return 1;
}

int CLoggerFileIO::WriteText(const WCHAR* text) {
    if (m_stream == nullptr || text == nullptr) {
        return 0;
    }
    CLockerScope hold(&m_lock);
    CutAbandonedLine();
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
    PendingBytes line(*this, bytes.size() + 2);
    line.Append(bytes.data(), bytes.size());
    line.Append("\r\n", 2);
    line.Finish();
    return 1;
}

int CLoggerFileIO::Rotate() {
    // Under the line lock alone: a rotation waits for nothing but the file system, however busy
    // the registry is, so a file outgrows its limit by the line that crossed it and no more.
    return MoveAside();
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
    const size_t messageUnits = message != nullptr ? UnitCount(message) : 0;
    PendingBytes line(*this, LineBound(headLength, type.size(), messageUnits));
    line.Append(head, headLength);
    line.AppendUnits(type.data(), type.size());
    line.Append(" - ", 3);
    line.AppendUnits(message, messageUnits);
    line.Append("\r\n", 2);
    line.Finish();
}

bool CLoggerFileIO::HoldsFile(const Platform::FileIdentity& identity) const {
    while (m_identityGuard.exchange(true, std::memory_order_acquire)) {
    }
    const bool holds =
        m_open.load(std::memory_order_relaxed) && m_identityKnown && m_identity == identity;
    m_identityGuard.store(false, std::memory_order_release);
    return holds;
}

void CLoggerFileIO::Publish(FILE* stream, const Platform::OpenFileInfo* info) {
    while (m_identityGuard.exchange(true, std::memory_order_acquire)) {
    }
    m_identity = info != nullptr ? info->identity : Platform::FileIdentity();
    // A zero identity is no identity: what Windows gives a pipe or a device.
    m_identityKnown = !(m_identity == Platform::FileIdentity());
    m_open.store(stream != nullptr, std::memory_order_release);
    m_identityGuard.store(false, std::memory_order_release);
}

CLoggerFileIO::OpenResult CLoggerFileIO::Prepared::Open(const WCHAR* path) {
    Discard();
    if (path == nullptr) {
        return OpenResult::NotOpened;
    }
    try {
        m_path.assign(path);
        m_backupPath = m_path + kBackupSuffix;
    } catch (...) {
        return OpenResult::NoMemory;
    }
    errno = 0;
    FILE* const stream = Platform::Hooks().openFile(path, kAppendingMode);
    if (stream == nullptr) {
        return errno == ENOMEM ? OpenResult::NoMemory : OpenResult::NotOpened;
    }
    setvbuf(stream, nullptr, _IONBF, 0);
    m_known = Platform::QueryOpenFile(stream, &m_info);
    if (!m_known) {
        m_info = Platform::OpenFileInfo();
    }
    m_stream = stream;
    // Before any line can be written to it, and with no lock of the library held: pinning asks
    // the dynamic loader, whose lock a plugin's constructor may hold while it waits for ours.
    Platform::KeepModuleIfWritesMayHang(Platform::OsFileOf(stream));
    return OpenResult::Opened;
}

void CLoggerFileIO::Prepared::Discard() {
    if (m_stream != nullptr) {
        fclose(m_stream);
        m_stream = nullptr;
    }
}

bool CLoggerFileIO::Adopt(Prepared& file) {
    if (m_stream != nullptr || file.m_stream == nullptr) {
        return false;
    }
    m_path.swap(file.m_path);
    m_backupPath.swap(file.m_backupPath);
    FILE* const stream = file.m_stream;
    file.m_stream = nullptr;
    m_rotatable = file.m_known && file.m_info.regular;
    m_position = file.m_known ? file.m_info.size : 0;
    m_stream = stream;
    m_osFile = Platform::OsFileOf(stream);
    m_emptyPending = !m_everOpened;
    m_everOpened = true;
    Publish(stream, file.m_known ? &file.m_info : nullptr);
    return true;
}

void CLoggerFileIO::EmptyFirstFile() {
    if (!m_emptyPending) {
        return;
    }
    m_emptyPending = false;
    // Devices and pipes have nothing to empty; a cut that fails leaves the file appended to.
    if (m_stream != nullptr && m_rotatable && m_position != 0 &&
        Platform::TruncateFile(m_stream, 0)) {
        m_position = 0;
    }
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
    const bool known = Platform::QueryOpenFile(stream, &info);
    m_rotatable = known && info.regular;
    m_position = known ? info.size : 0;
    m_stream = stream;
    m_osFile = Platform::OsFileOf(stream);
    m_everOpened = true;
    Publish(stream, known ? &info : nullptr);
    return true;
}

void CLoggerFileIO::CloseStream() {
    if (m_stream != nullptr) {
        CutAbandonedLine();
        Publish(nullptr, nullptr);
        fclose(m_stream);
        m_stream = nullptr;
    }
}

bool CLoggerFileIO::NeedsRotation(int64_t pendingBytes) {
    // Devices and pipes have no size to speak of; moving them aside would be wrong.
    if (!m_rotatable || m_position + pendingBytes <= m_sizeLimit) {
        return false;
    }
    if (m_moveFailed) {
        // A clock set back counts as time passed, so that it cannot put the retry off.
        const uint64_t now = Now();
        if (now >= m_failedMoveTicks && now - m_failedMoveTicks < kMoveRetryTicks) {
            return false;
        }
    }
    // The count says the file is full, but another program may have shortened it (logrotate's
    // copytruncate): the count only ever overstates the size, so the real size is asked for only
    // now, and a line below the limit pays nothing for it.
    SyncPosition();
    return m_position + pendingBytes > m_sizeLimit;
}

void CLoggerFileIO::SyncPosition() {
    Platform::OpenFileInfo info;
    if (m_stream != nullptr && Platform::QueryOpenFile(m_stream, &info) && info.regular) {
        m_position = info.size;
    }
}

void CLoggerFileIO::CutAbandonedLine() {
    if (m_unfinishedLineStart < 0) {
        return;
    }
    const int64_t lineStart = m_unfinishedLineStart;
    m_unfinishedLineStart = -1;
    Platform::OpenFileInfo info;
    if (m_stream == nullptr || !Platform::QueryOpenFile(m_stream, &info)) {
        return;
    }
    // Never past the end: cutting a file that another program shortened meanwhile to a length
    // beyond its end would fill it with zeros.
    m_position = lineStart <= info.size && Platform::TruncateFile(m_stream, lineStart) ? lineStart
                                                                                       : info.size;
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
    size_t written = 0;
    if (Platform::WriteFileBytes(m_osFile, bytes, count, &written)) {
        m_position += static_cast<int64_t>(count);
        return true;
    }
    // A full disk or a lost file: cut back the partial line, so the next line starts clean. Every
    // write lands at the end of the file, so the line's bytes are the file's last ones: the cut is
    // measured back from the real end, which is right also when another program shortened the
    // file since the count was last exact, and never lies past that end.
    Platform::OpenFileInfo info;
    if (!Platform::QueryOpenFile(m_stream, &info)) {
        return false;
    }
    const int64_t lineBytes = m_position - lineStart + static_cast<int64_t>(written);
    const int64_t cut = info.size > lineBytes ? info.size - lineBytes : 0;
    m_position = Platform::TruncateFile(m_stream, cut) ? cut : info.size;
    return false;
}

}  // namespace Quillmark
