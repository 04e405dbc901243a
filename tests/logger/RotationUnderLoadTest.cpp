// Rotation on time whatever the registry's load: while 32 threads call GetLogger without pause, a
// logger writes past the size limit twice. No file, the current one or its backup, may ever be
// larger than the limit plus the line that crossed it: the rotation takes no lock that registry
// work holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "penhold/Penhold.h"
#include "sink/LoggerFileIO.h"
#include "support/ExpectedLine.h"
#include "support/FixedClock.h"
#include "support/TestFiles.h"

namespace {

using PenholdTest::ExpectedLine;
using PenholdTest::FixedClock;
using PenholdTest::TempFolder;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Quillmark::kLogFileSizeLimit;
namespace Level = Quillmark::Level;

constexpr int kBusyThreads = 32;
constexpr size_t kMessageUnits = 4000;

int64_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

TEST(RotationUnderLoad, FileNeverOutgrowsTheLimitByMoreThanTheCrossingLine) {
    TempFolder folder;
    FixedClock clock;
    const std::string path = folder.Path("busy.log");
    const std::string backup = path + ".logbk";
    CLogger logger;
    ASSERT_EQ(1, logger.DirectToFile(Widen(path).c_str()));

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < kBusyThreads; ++i) {
        busy.emplace_back([&stop, i] {
            const auto name = Widen("Busy" + std::to_string(i));
            while (!stop.load(std::memory_order_relaxed)) {
                CLogger::GetLogger(name.c_str());
            }
        });
    }

    const std::string message(kMessageUnits, 'r');
    const auto wide = Widen(message);
    const int64_t lineBytes = static_cast<int64_t>(ExpectedLine("INFO\t", "", message).size());
    const int64_t bound = kLogFileSizeLimit + lineBytes;
    int rotations = 0;
    int64_t largest = 0;
    int64_t last = 0;
    while (rotations < 2) {
        ASSERT_EQ(1, logger.WriteLogLine(wide.c_str(), Level::Info));
        const int64_t size = SizeOf(path);
        if (size < last) {
            // Moved aside: the backup is the full file as it was last.
            ++rotations;
            largest = std::max(largest, SizeOf(backup));
        }
        last = size;
        largest = std::max(largest, size);
        ASSERT_LE(largest, bound) << "after " << rotations << " rotations";
    }
    stop = true;
    for (std::thread& thread : busy) {
        thread.join();
    }
    std::printf("largest file: %lld bytes, %lld past the limit, line %lld bytes\n",
                static_cast<long long>(largest),
                static_cast<long long>(largest - kLogFileSizeLimit),
                static_cast<long long>(lineBytes));
    EXPECT_LE(largest, bound);
}

}  // namespace
