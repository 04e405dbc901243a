#pragma once

#include "logger/LoggerState.h"
#include "penhold/ComPtr.h"
#include "sink/LoggerFileIO.h"

namespace Quillmark {

// The line lock of the sink a logger points to, taken under the registry lock only if it is free:
// a line may hold it for good (a write stuck on the file), and the registry lock must stay free
// for every other logger. When it is busy, the caller lets go of the registry lock, waits for
// the line lock as a line of this logger would (Wait), and starts over.
class CurrentSinkHold {
public:
    explicit CurrentSinkHold(const CLoggerState& self) : CurrentSinkHold(self.sink.Get()) {}
    explicit CurrentSinkHold(CLoggerFileIO* sink)
        : m_sink(sink), m_held(m_sink == nullptr || m_sink->LineLock()->TryLock()) {
        if (!m_held) {
            // Kept alive while the caller waits outside the registry lock.
            m_busy = m_sink;
        }
    }
    ~CurrentSinkHold() { Release(); }
    CurrentSinkHold(const CurrentSinkHold&) = delete;
    CurrentSinkHold& operator=(const CurrentSinkHold&) = delete;

    bool Held() const { return m_held; }
    CComPtr<CLoggerFileIO> Busy() const { return m_busy; }
    void Release() {
        if (m_held && m_sink != nullptr) {
            m_sink->LineLock()->Unlock();
        }
        m_held = false;
    }

    // With the registry lock given back: until the line that holds the busy lock has ended.
    static void Wait(CLoggerFileIO* busy) { CLockerScope line(busy->LineLock()); }

private:
    CLoggerFileIO* m_sink;
    bool m_held;
    CComPtr<CLoggerFileIO> m_busy;
};

}  // namespace Quillmark
