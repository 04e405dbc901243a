// Arguments and standard input are bytes here, taken as UTF-8.

#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return PenholdTool::RunCommand(arguments, stdin, stdout, stderr);
}
