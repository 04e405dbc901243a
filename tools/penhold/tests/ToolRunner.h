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
};

// Arguments are UTF-8; `folder` exists. Working files go in `folder` too.
ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& input,
                const std::string& folder);

}  // namespace PenholdTest
