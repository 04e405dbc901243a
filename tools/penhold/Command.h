#pragma once
// The whole `penhold` command behind the platform's entry point.

#include <cstdio>
#include <string>
#include <vector>

namespace PenholdTool {

// One line of `in`, without its line feed and without a carriage return before it. False at the
// end of input when no bytes were left for a line.
bool ReadLine(FILE* in, std::string* line);

// Parses the arguments (UTF-8, without the program name), logs, and returns the exit status.
int RunCommand(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err);

// Whether the file at this UTF-8 path can be opened for writing; creates it when missing. On
// failure, *reason says why. One implementation per platform.
bool CanWriteFile(const std::string& path, std::string* reason);

}  // namespace PenholdTool
