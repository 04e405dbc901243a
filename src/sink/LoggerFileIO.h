#pragma once
// The shared owner of one open log file: it writes pieces of lines under its own lock and moves a
// full file aside to one ".logbk" backup. Every write is handed to the operating system before it
// returns; the stream keeps no buffer of its own.
//
// Its line lock keeps the file's lines whole and in order: the lines of every logger of the file
// are timed, put together and written under it. Which file the sink holds (its stream, path and
// identity) changes only under the line lock, so a rotation waits for no other lock. Registry work
// never waits for a line: it reads whether the file is open and which file it is through a word
// and a small lock of their own (IsOpen, HoldsFile), which nothing holds across a call.

#include <atomic>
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

    // A file opened for a sink with no lock held (an open may wait for good: a FIFO without a
    // reader, a hung network share), then handed to the sink under its line lock, or closed.
    class Prepared {
    public:
        Prepared() = default;
        ~Prepared() { Discard(); }
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;

        // Opens path for appending (only the sink's first open, once it won, empties the file)
        // and keeps the module loaded first if writes to it may wait for good.
        OpenResult Open(const WCHAR* path);
        // Closes a file that was not handed over; call with no lock held.
        void Discard();
        const Platform::FileIdentity& Identity() const { return m_info.identity; }
        // Whether the file's identity is known (not for a Windows pipe or device).
        bool Known() const { return m_known && !(m_info.identity == Platform::FileIdentity()); }

    private:
        friend class CLoggerFileIO;
        FILE* m_stream = nullptr;
        Platform::OpenFileInfo m_info;
        bool m_known = false;
        WideString m_path;
        WideString m_backupPath;
    };

    // Opens path unless a file is open already, here and now: for a sink that no other thread
    // uses yet (loggers open through Prepared and Adopt, outside the locks). The sink's first open
    // empties the file; a later one (after a failed open or rotation) appends, so nothing already
    // written is lost.
    int Open(const WCHAR* path);
    // The same, telling a lack of memory apart from every other reason not to open.
    OpenResult TryOpen(const WCHAR* path);
    int WriteRaw(const char* text);
    // Checks the size first, rotating a full file, then writes the text as UTF-8.
    int WriteText(const WCHAR* text);
    // Writes the text as UTF-8 followed by CR LF.
    int WriteLine(const WCHAR* text);
    // Takes a prepared file under the line lock, unless a file is open already (another thread's
    // open won): false then, and the caller discards its own. The sink's first file is emptied
    // here, before any line can reach it; later ones (after a failed open or a rotation) append.
    bool Adopt(Prepared& file);
    // Then, still under the line lock but with the registry lock given back (a cut may wait on a
    // network share): the first file's old contents go.
    void EmptyFirstFile();
    // Call with the line lock held. Moves the file aside and opens a fresh one; takes no other
    // lock, so no registry work can put it off.
    int Rotate();
    // Threads opening a file for this sink with no lock held: a line that would be dropped does
    // not wait for such an open, and does not start another.
    std::atomic<uint32_t>& Openers() { return m_openers; }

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

    // Read anywhere; m_stream itself only under the line lock.
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    // False when the sink lock's mutex could not be made: such a sink must not be handed out.
    bool HasLock() const { return m_lock.IsValid(); }
    bool HoldsFile(const Platform::FileIdentity& identity) const;
    FILE* Stream() const { return m_stream; }
    const WideString& Path() const { return m_path; }

private:
    class PendingBytes;

    // On failure errno says why; ENOMEM when the runtime had no memory for the stream.
    bool OpenStream(const WCHAR* path);
    // Rotate's work, under the line lock.
    int MoveAside();
    void CloseStream();
    // Makes the file just installed in m_stream known to registry work.
    void Publish(FILE* stream, const Platform::OpenFileInfo* info);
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
    // What registry work reads: whether a file is open, and (under m_identityGuard, a spin held
    // for a few loads and stores) which one.
    std::atomic<bool> m_open;
    mutable std::atomic<bool> m_identityGuard;
    std::atomic<uint32_t> m_openers;
    int64_t m_sizeLimit;
    WideString m_backupPath;
    // Bytes in the file: maintained here rather than asked of the stream for every line.
    int64_t m_position;
    bool m_rotatable;
    bool m_everOpened;
    Platform::FileIdentity m_identity;
    bool m_identityKnown;
    // Adopt took the sink's first file, which EmptyFirstFile empties.
    bool m_emptyPending;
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
