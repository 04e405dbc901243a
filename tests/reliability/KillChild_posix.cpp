/*
 * Runs the kill host as a child process on POSIX and reads the reports it sends back. Start forks
 * and execs the host with the log path, the number of a pipe's writing end, and the mode, and
 * keeps the reading end. Read waits with poll for whole KillReport records, Kill sends SIGKILL,
 * and Wait reaps the child. Wait gives an empty string only when that signal ended the child.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KillChild.h"

namespace Reliability {

struct KillChild::Process {
    pid_t pid = -1;
    int reports = -1;
};

KillChild::KillChild() : m_process(new Process) {}

KillChild::~KillChild() {
    if (m_process->reports >= 0) {
        close(m_process->reports);
    }
}

std::string KillChild::Start(const std::string& logPath, bool rotation) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of the exec by default; only the child clears it, and only on
    // the writing end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return "pipe failed";
    }
    const std::string reportFd = std::to_string(fds[1]);
    const pid_t child = fork();
    if (child == 0) {
        // Only the report pipe's writing end crosses the exec.
        fcntl(fds[1], F_SETFD, 0);
        execl(PENHOLD_KILL_HOST, PENHOLD_KILL_HOST, logPath.c_str(), reportFd.c_str(),
              rotation ? "rotation" : "plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's writing end closed, the host is the only writer, so read sees end of file
    // once the host is gone.
    close(fds[1]);
    m_process->reports = fds[0];
    m_process->pid = child;
    return child < 0 ? "fork failed" : std::string();
}

int KillChild::Read(KillReport* reports, int capacity, int waitMilliseconds) {
    pollfd readable{m_process->reports, POLLIN, 0};
    // A timeout means no report yet (0); readiness or a hangup goes on to read.
    if (poll(&readable, 1, waitMilliseconds) == 0) {
        return 0;
    }
    const ssize_t got =
        read(m_process->reports, reports, static_cast<size_t>(capacity) * sizeof(KillReport));
    // Rounds down to whole reports: 24 bytes of 8-byte reports give 3. End of file gives -1.
    return got <= 0 ? -1 : static_cast<int>(static_cast<size_t>(got) / sizeof(KillReport));
}

void KillChild::Kill() { kill(m_process->pid, SIGKILL); }

std::string KillChild::Wait() {
    int status = 0;
    waitpid(m_process->pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
               ? std::string()
               : "the host ended by itself, status " + std::to_string(status);
}

}  // namespace Reliability
