#include <unistd.h>

#include <cstdlib>

#include "KillPlan.h"
#include "KillReports.h"

namespace Reliability {

namespace {
int g_reportFd = -1;
}  // namespace

void OpenReports(const char* pipe) { g_reportFd = std::atoi(pipe); }

void SendReport(int32_t writer, int32_t sequence) {
    const KillReport report{writer, sequence};
    // Smaller than PIPE_BUF, so one write is one whole report.
    if (write(g_reportFd, &report, sizeof(report)) != static_cast<ssize_t>(sizeof(report))) {
        _exit(0);
    }
}

}  // namespace Reliability
