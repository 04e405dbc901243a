#include <windows.h>

#include <cstdlib>

#include "KillPlan.h"
#include "KillReports.h"

namespace Reliability {

namespace {
HANDLE g_reportPipe = INVALID_HANDLE_VALUE;
}  // namespace

void OpenReports(const char* pipe) {
    g_reportPipe =
        reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(pipe, nullptr, 10)));
}

void SendReport(int32_t writer, int32_t sequence) {
    const KillReport report{writer, sequence};
    // Far smaller than the pipe's buffer, so one write is one whole report.
    DWORD written = 0;
    if (!WriteFile(g_reportPipe, &report, sizeof(report), &written, nullptr) ||
        written != sizeof(report)) {
        ExitProcess(0);
    }
}

}  // namespace Reliability
