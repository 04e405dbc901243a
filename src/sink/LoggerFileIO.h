#pragma once
// The shared owner of one open log file: it writes pieces of lines under its own lock and moves a
// full file aside to one ".logbk" backup. Every write is handed to the operating system before it
// returns; the stream keeps no buffer of its own.
//
// Its line lock keeps the file's lines whole and in order: the lines of every logger of the file
// are timed, put together and written under it. Which file the sink holds (its stream, path and
// identity) changes only with both the registry lock and the line lock held, so registry work
// reads it under the registry lock alone and never waits for a line.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/Locker.h"
#include "logger/LineHead.h"
#include "penhold/Unknown.h"
#include "platform/FileSystem.h"
#include "platform/WinTypes.h"

namespace Quillmark {

// A file that has grown past this many bytes is rotated at the next line.
constexpr int64_t kLogFileSizeLimit = 10485760;

class CLoggerFileIO : public CUnknown {
public:
    CLoggerFileIO();
    ~CLoggerFileIO() override;
    CLoggerFileIO(const CLoggerFileIO&) = delete;
    CLoggerFileIO& operator=(const CLoggerFileIO&) = delete;

    enum class OpenResult { Opened, NotOpened, NoMemory };

    // Opens path unless a file is open already. Call with the line lock held, and the registry
    // lock too when other threads may look. The sink's first open empties the file; a later
    // one (after a failed open or rotation) appends, so nothing already written is lost.
    int Open(const WCHAR* path);
    // The same, telling a lack of memory apart from every other reason not to open.
    OpenResult TryOpen(const WCHAR* path);
    int WriteRaw(const char* text);
    // Checks the size first, rotating a full file, then writes the text as UTF-8.
    int WriteText(const WCHAR* text);
    // Writes the text as UTF-8 followed by CR LF.
    int WriteLine(const WCHAR* text);
    // Call with the line lock held. Moves the file only when the registry lock is free as well
    // (the caller holds the line lock, which comes second): otherwise 0, and nothing changed.
    int Rotate();

    // One whole log line under one hold of the sink lock, with the same bytes and the same size
    // check (after the head, before the type text) as the pieces above. Unlike the pieces, the
    // line that finds the file full goes whole into the fresh file, so that every file holds whole
    // lines only. A null message is written as an empty one, so the line always ends.
    void WriteLogRecord(const char* head, size_t headLength, const WideString& type,
                        const WCHAR* message);
    // The same, for a caller that holds the line lock already.
    void WriteLogRecordHeld(const char* head, size_t headLength, const WideString& type,
                            const WCHAR* message);

    // Held for the whole of a line, and by whoever changes a logger that points here.
    CLocker* LineLock() { return &m_lock; }
    // The clock of this file's lines, read under the line lock, so a file's lines are in order.
    TimestampFormatter& Timestamps() { return m_timestamps; }
    Platform::OsFile Handle() const { return m_osFile; }

    bool IsOpen() const { return m_stream != nullptr; }
    // False when the sink lock's mutex could not be made: such a sink must not be handed out.
    bool HasLock() const { return m_lock.IsValid(); }
    bool HoldsFile(const Platform::FileIdentity& identity) const;
    FILE* Stream() const { return m_stream; }
    const WideString& Path() const { return m_path; }

private:
    class PendingBytes;

    // On failure errno says why; ENOMEM when the runtime had no memory for the stream.
    bool OpenStream(const WCHAR* path);
    // Rotate's work, with both locks held.
    int MoveAside();
    void CloseStream();
    // False while a failed move waits for its retry: the full file keeps taking the lines.
    bool NeedsRotation(int64_t pendingBytes);
    // Sets the count of bytes to the file's real size.
    void SyncPosition();
    // Cuts away a line that a writer ended by force left unfinished; see PendingBytes.
    void CutAbandonedLine();
    static uint64_t Now();
    // Writes bytes at the end of the file; a failure cuts away the line begun at lineStart (as
    // counted in m_position), however much of it reached the file.
    bool Commit(const char* bytes, size_t count, int64_t lineStart);

    FILE* m_stream;
    WideString m_path;
    CLocker m_lock;
    int64_t m_sizeLimit;
    WideString m_backupPath;
    // Bytes in the file: maintained here rather than asked of the stream for every line.
    int64_t m_position;
    bool m_rotatable;
    bool m_everOpened;
    Platform::FileIdentity m_identity;
    // m_stream's own handle or descriptor, which the lines are written to.
    Platform::OsFile m_osFile;
    // The last move failed, at m_failedMoveTicks (the system clock's 100 ns ticks).
    bool m_moveFailed;
    uint64_t m_failedMoveTicks;
    TimestampFormatter m_timestamps;
    // Where a line is put together, under the sink lock: on the stack it would be three pages to
    // touch for every line, cold again after each write.
    static constexpr size_t kLineBufferSize = 8192;
    char m_lineBuffer[kLineBufferSize];
    // Where a line too long for m_lineBuffer is put together, kept for the next long line up to
    // this size; null until the first such line.
    static constexpr size_t kKeptLineBufferSize = size_t{4} << 20;
    char* m_longLine;
    size_t m_longLineCapacity;
    // Where a line written in pieces began while it is unfinished; -1 otherwise.
    int64_t m_unfinishedLineStart;
};

}  // namespace Quillmark
