// The replacing move as a reader of the source name sees it: while generation after generation
// of a file is moved onto one backup name, opening the source name finds the newest generation
// or nothing, never the one that was the backup.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "support/TestFiles.h"

namespace {

constexpr int kDigits = 8;

// The generation a file holds, or -1 when it is missing or not yet wholly written.
long ReadGeneration(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    char digits[kDigits + 1] = {};
    const ssize_t got = read(fd, digits, kDigits);
    close(fd);
    return got == kDigits ? std::strtol(digits, nullptr, 10) : -1;
}

TEST(ReplacingMovePosix, SourceNameNeverShowsTheOldTarget) {
    PenholdTest::TempFolder folder;
    const std::string live = folder.Path("live.log");
    const WideString wideLive = folder.WidePath("live.log");
    const WideString wideBackup = folder.WidePath("live.log.logbk");

    std::atomic<long> newest{0};
    std::atomic<bool> done{false};
    std::atomic<long> wholeReads{0};
    std::atomic<long> staleReads{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Any generation found under the name must be at least the newest one written before
            // the open.
            const long floor = newest.load();
            const long found = ReadGeneration(live);
            if (found >= 0) {
                wholeReads.fetch_add(1);
                if (found < floor) {
                    staleReads.fetch_add(1);
                }
            }
        }
    });

    // Enough generations, and enough reads that found one, that a stale name cannot hide.
    long generation = 1;
    for (; generation <= 2000 || wholeReads.load() < 1000; ++generation) {
        std::string digits = std::to_string(generation);
        digits.insert(0, kDigits - digits.size(), '0');
        ASSERT_TRUE(PenholdTest::WriteFile(live, digits));
        newest.store(generation);
        ASSERT_EQ(Quillmark::Platform::MoveFileReplacing(wideLive.c_str(), wideBackup.c_str()), 1);
    }
    done.store(true);
    reader.join();

    EXPECT_EQ(staleReads.load(), 0)
        << "of " << wholeReads.load() << " reads over " << generation - 1 << " moves";
    EXPECT_EQ(ReadGeneration(folder.Path("live.log.logbk")), generation - 1);
}

}  // namespace
