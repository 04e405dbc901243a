#pragma once
// A child process that ends the way a host does, telling its parent what happened through a pipe,
// one event a line: for watching what the library does while the process ends.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace PenholdTest {

inline int g_reportFd = -1;

// In the child: one event, as one write, so events from several threads do not mix.
inline void Report(const std::string& event) {
    const std::string line = event + "\n";
    if (write(g_reportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::_Exit(4);
    }
}

struct ChildEnd {
    // Every event the child reported, each ending in a newline.
    std::string events;
    // As waitpid gives it; -1 when the child could not be started or waited for.
    int status = -1;

    bool ExitedCleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Forks; the child runs body, which must end the process itself. Returns once the child is gone.
inline ChildEnd RunReportingChild(void (*body)()) {
    ChildEnd end;
    int fds[2];
    if (pipe(fds) != 0) {
        return end;
    }
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_reportFd = fds[1];
        body();
        std::_Exit(5);
    }
    close(fds[1]);
    char buffer[256];
    for (;;) {
        const ssize_t got = child > 0 ? read(fds[0], buffer, sizeof(buffer)) : 0;
        if (got > 0) {
            end.events.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child) {
        end.status = status;
    }
    return end;
}

}  // namespace PenholdTest
