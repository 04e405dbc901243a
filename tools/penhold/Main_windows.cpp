// Windows hands over its arguments as UTF-16 (wmain, linked with -municode); standard input is
// read as raw UTF-8 bytes, with line ends handled by the command itself.

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "text/Utf8.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Quillmark::EncodeUtf8(argv[i]));
    }
    // Text mode would stop at a Ctrl-Z byte and drop carriage returns on its own.
    _setmode(_fileno(stdin), _O_BINARY);
    // The --tee copy passes input through unchanged, its line ends included.
    _setmode(_fileno(stdout), _O_BINARY);
    return PenholdTool::RunCommand(arguments, stdin, stdout, stderr);
}
