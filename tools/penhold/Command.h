#pragma once
// The whole `penhold` command behind the platform's entry point.

#include <cstdio>
#include <string>
#include <vector>

namespace PenholdTool {

// One line of `in` as it came, with its line feed unless it is the last and has none. False at
// the end of input when no bytes were left for a line.
bool ReadRawLine(FILE* in, std::string* line);
// The line without its line feed and without a carriage return before it.
std::string WithoutLineEnd(std::string line);
// ReadRawLine, then WithoutLineEnd.
bool ReadLine(FILE* in, std::string* line);

// Parses the arguments (UTF-8, without the program name), logs, and returns the exit status.
int RunCommand(const std::vector<std::string>& arguments, FILE* in, FILE* out, FILE* err);

// Whether the file at this UTF-8 path can be opened for writing; creates it when missing. On
// failure, *reason says why. One implementation per platform.
bool CanWriteFile(const std::string& path, std::string* reason);

// Whether the write that just failed met a pipe whose reader has gone. One implementation per
// platform.
bool ReaderHasGone();

}  // namespace PenholdTool
