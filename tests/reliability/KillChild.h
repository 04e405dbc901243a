#pragma once
// The killed host as its killer sees it: started with a report pipe, read from, ended without
// warning (SIGKILL on Linux, TerminateProcess on Windows) and waited for.

#include <memory>
#include <string>

#include "KillPlan.h"

namespace Reliability {

class KillChild {
public:
    KillChild();
    ~KillChild();
    KillChild(const KillChild&) = delete;
    KillChild& operator=(const KillChild&) = delete;

    // Starts the host on `logPath`; an empty string, or why it could not.
    std::string Start(const std::string& logPath, bool rotation);

    // Reads the reports that arrive within `waitMilliseconds`, at most `capacity`: how many were
    // read, or -1 once the host is gone and every report it made has been read.
    int Read(KillReport* reports, int capacity, int waitMilliseconds);

    void Kill();

    // Waits for the host to end: an empty string when the kill ended it, else how it ended.
    std::string Wait();

private:
    struct Process;
    std::unique_ptr<Process> m_process;
};

}  // namespace Reliability
