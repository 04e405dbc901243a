#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/StuckPipe.h"

namespace PenholdTest {

StuckPipe::StuckPipe(const std::string& folder) : m_path(folder + "/stuck.fifo") {
    if (mkfifo(m_path.c_str(), 0600) != 0) {
        return;
    }
    // Opened for reading first, without waiting for a writer, so the library's open for writing
    // finds a reader and returns at once.
    const int reader = open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    m_reader = reader;
    m_ready = reader >= 0;
}

StuckPipe::~StuckPipe() {
    if (m_reader >= 0) {
        close(static_cast<int>(m_reader));
    }
    unlink(m_path.c_str());
}

bool StuckPipe::Accept() { return m_ready; }

bool StuckPipe::Full() const {
    const int reader = static_cast<int>(m_reader);
    int waiting = 0;
    const int capacity = fcntl(reader, F_GETPIPE_SZ);
    // Within a page of the capacity: writes that do not fill whole pages leave the rest unused.
    return capacity > 0 && ioctl(reader, FIONREAD, &waiting) == 0 && waiting > capacity - 4096;
}

std::string StuckPipe::Drain(size_t count) {
    const int reader = static_cast<int>(m_reader);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    char chunk[65536];
    while (bytes.size() < count) {
        const ssize_t got = read(reader, chunk, sizeof(chunk));
        if (got <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
}

}  // namespace PenholdTest
