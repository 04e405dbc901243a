// Arguments and standard input are bytes here, taken as UTF-8.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

namespace {

// A standard descriptor that the caller closed (`penhold --tee >&-`) would be taken by the next
// file opened, the log: the copies meant for standard output would land in the log. Each closed one
// is opened on /dev/null, as daemons do, in the direction that fails, so it still behaves as
// closed: standard input cannot be read, standard output and error cannot be written.
void HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number: this one, since those below it are open by now.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened != fd && opened >= 0) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    HoldClosedStandardDescriptors();
    // A log file or a --tee reader that goes away must not end the run: the input is read to its
    // end whatever happens, or the program writing into the pipe would be killed in turn.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return PenholdTool::RunCommand(arguments, stdin, stdout, stderr);
}
