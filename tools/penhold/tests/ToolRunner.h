#pragma once
// Runs the built `penhold` as a shell would: arguments, standard input from bytes, a working
// folder, and its output and exit status collected. One implementation per platform.

#include <string>
#include <vector>

namespace PenholdTest {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    // With RunOptions::pipeInput: whether every input byte went into the pipe, as a producer in a
    // shell pipeline needs; a reader that quits early breaks the pipe.
    bool inputTaken = true;
};

struct RunOptions {
    // Standard input is a pipe this process writes, rather than a file.
    bool pipeInput = false;
    // Standard output is a pipe whose reader has gone already.
    bool closedOutput = false;
    // The command starts with standard input, or standard output, closed (`<&-`, `>&-`). Linux.
    bool noStandardInput = false;
    bool noStandardOutput = false;
    // Where the command runs, when not in the folder given to RunTool (which may be read-only).
    std::string workingFolder;
};

// Arguments are UTF-8; `folder` exists. The command runs there, and the runner's own files go
// there too.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& folder, const RunOptions& options = RunOptions());

}  // namespace PenholdTest
