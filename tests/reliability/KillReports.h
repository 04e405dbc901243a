#pragma once
// The killed host's end of the report pipe.

#include <cstdint>

namespace Reliability {

// Takes the pipe named on the command line: a file descriptor, or an inherited handle's value.
void OpenReports(const char* pipe);

// Sends one report in one write, so reports never mix; ends the process at once when the killer
// is gone.
void SendReport(int32_t writer, int32_t sequence);

}  // namespace Reliability
