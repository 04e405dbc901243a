// Arguments and standard input are bytes here, taken as UTF-8.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

int main(int argc, char** argv) {
    // A log file or a --tee reader that goes away must not end the run: the input is read to its
    // end whatever happens, or the program writing into the pipe would be killed in turn.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return PenholdTool::RunCommand(arguments, stdin, stdout, stderr);
}
