#pragma once
// A pipe that the library opens by a path and that nobody reads until the test says so: a line
// longer than the pipe's buffer stays stuck in its write, as on a pipe whose reader hung. Linux:
// a FIFO in a folder, its reader opened at once. Windows: a named pipe whose server reads
// nothing. Self-contained, so that a host that links nothing of the library can use it.

#include <cstddef>
#include <string>

namespace PenholdTest {

class StuckPipe {
public:
    // folder: where a FIFO is made (Linux); unused on Windows, where pipes have their own names.
    explicit StuckPipe(const std::string& folder);
    ~StuckPipe();
    StuckPipe(const StuckPipe&) = delete;
    StuckPipe& operator=(const StuckPipe&) = delete;

    bool Ready() const { return m_ready; }
    // What to direct a logger to (ASCII).
    const std::string& Path() const { return m_path; }
    // Accepts the library's connection (Windows); call after the library opened the path.
    bool Accept();
    // True once the buffer is full: a writer of more bytes is stuck.
    bool Full() const;
    // Reads until count bytes have come or the writing end was closed.
    std::string Drain(size_t count);
    // Reads until what came ends with ending, or the writing end was closed.
    std::string DrainThrough(const std::string& ending);

private:
    std::string m_path;
    bool m_ready = false;
    long long m_reader = -1;
};

}  // namespace PenholdTest
