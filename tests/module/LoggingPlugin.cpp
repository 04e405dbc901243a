// A plugin whose static constructor and destructor log through the module, as many plugins do:
// both run under the dynamic loader's lock. The constructor first waits a little, so that a host
// thread that opens a file meanwhile does so while the loader's lock is held.

#include <chrono>
#include <thread>

#include "penhold/Penhold.h"

namespace {

struct LogsWhileLoaded {
    LogsWhileLoaded() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CComPtr<Quillmark::CLogger> logger =
            Quillmark::CLogger::GetLogger(PENHOLD_TEXT("PluginUp"));
        if (logger && logger->DirectToFile(PENHOLD_TEXT("plugin.log")) == 1) {
            logger->WriteLogLine(PENHOLD_TEXT("loaded"), Quillmark::Level::Info);
        }
    }
    ~LogsWhileLoaded() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        CComPtr<Quillmark::CLogger> logger =
            Quillmark::CLogger::GetLogger(PENHOLD_TEXT("PluginDown"));
        if (logger && logger->DirectToFile(PENHOLD_TEXT("plugin.log")) == 1) {
            logger->WriteLogLine(PENHOLD_TEXT("unloading"), Quillmark::Level::Info);
        }
    }
};

LogsWhileLoaded g_logsWhileLoaded;

}  // namespace
