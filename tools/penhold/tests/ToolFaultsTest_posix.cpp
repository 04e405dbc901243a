// Logs that fill up or cannot be written on Linux: /dev/full, a small tmpfs that is full or has a
// page left, a read-only folder. The tmpfs is mounted by the test, so those cases need root.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ToolFixture.h"

namespace {

using PenholdTest::IsOneLine;
using PenholdTest::Lines;
using PenholdTest::PenholdToolTest;
using PenholdTest::RunOptions;

const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A tmpfs of its own at `where`, unmounted when it goes.
class ScratchDisk {
public:
    ScratchDisk(const std::string& where, size_t bytes, bool readOnly) : m_where(where) {
        if (geteuid() != 0) {
            m_why = "not running as root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (mkdir(where.c_str(), 0700) != 0 ||
            mount("penhold-tool-test", where.c_str(), "tmpfs",
                  MS_NOSUID | MS_NODEV | MS_NOEXEC | (readOnly ? MS_RDONLY : 0),
                  options.c_str()) != 0) {
            m_why = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~ScratchDisk() {
        if (m_mounted) {
            umount2(m_where.c_str(), MNT_DETACH);
        }
    }
    ScratchDisk(const ScratchDisk&) = delete;
    ScratchDisk& operator=(const ScratchDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }

    // Takes every free byte but `left` with a file of its own.
    bool FillLeaving(size_t left) const {
        const std::string path = m_where + "/filler";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        const std::vector<char> chunk(64 * 1024, 'f');
        off_t total = 0;
        for (ssize_t written; (written = write(fd, chunk.data(), chunk.size())) > 0;) {
            total += written;
        }
        const bool done = total >= static_cast<off_t>(left) && ftruncate(fd, total - left) == 0;
        close(fd);
        return done;
    }

private:
    std::string m_where;
    std::string m_why;
    bool m_mounted = false;
};

class PenholdToolFaultsTest : public PenholdToolTest {
protected:
    std::string InputOf(int count, Lines* logged) {
        return NumberedInput(count, logged, "INFO\tpenhold - ");
    }
};

// Every line lost: said once, status 1, and the whole input read from the pipe.
TEST_F(PenholdToolFaultsTest, NoLineCanBeWritten) {
    ScratchDisk full(In("full").string(), 16 * kPage, false);
    ScratchDisk readOnly(In("read-only").string(), 16 * kPage, true);
    if (!full.Mounted() || !readOnly.Mounted() || !full.FillLeaving(0)) {
        GTEST_SKIP() << "no scratch tmpfs: " << full.Why() << readOnly.Why();
    }
    const struct {
        const char* what;
        Lines arguments;
        std::string folder;
        const char* named;
    } cases[] = {
        {"/dev/full", {"--file", "/dev/full"}, ".", "/dev/full"},
        {"a full disk", {"--file", "full/x.log"}, ".", "full/x.log"},
        {"the default file in a read-only folder", {}, "read-only", "Runtime.log"},
    };
    Lines logged;
    const std::string input = InputOf(2000, &logged);
    RunOptions options;
    options.pipeInput = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        options.workingFolder = In(c.folder).string();
        const auto run = Run(c.arguments, input, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.inputTaken);
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    EXPECT_EQ(LogLines("full/x.log"), Lines{});
}

// A page left on the disk: the lines that fit are kept, whole and in order; the rest are lost
// and the run says so.
TEST_F(PenholdToolFaultsTest, DiskFillsUpPartWay) {
    ScratchDisk disk(In("disk").string(), 16 * kPage, false);
    if (!disk.Mounted() || !disk.FillLeaving(kPage)) {
        GTEST_SKIP() << "no scratch tmpfs: " << disk.Why();
    }
    Lines logged;
    const auto run = Run({"--file", "disk/x.log"}, InputOf(100, &logged));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    const Lines kept = LogLines("disk/x.log");
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), logged.size());
    logged.resize(kept.size());
    EXPECT_EQ(kept, logged);
}

// A standard descriptor closed by the caller must not be taken by the log file: each behaves as
// closed (standard output refuses the copy, standard input cannot be read) and the log holds
// log lines only.
TEST_F(PenholdToolFaultsTest, ClosedStandardDescriptorsAreNotTakenByTheLog) {
    struct Case {
        const char* what;
        Lines arguments;
        bool inputClosed;
        bool outputClosed;
        int status;
        const char* said;  // on standard error, or "" for nothing
        Lines logged;
    };
    const Case cases[] = {
        {"--tee, standard output closed",
         {"--tee", "--file", "t.log"},
         false,
         true,
         1,
         "standard output could not be written",
         {"INFO\tpenhold - a", "INFO\tpenhold - b"}},
        {"standard input closed",
         {"--file", "t.log"},
         true,
         false,
         1,
         "standard input could not be read",
         {}},
        {"standard input closed, messages given",
         {"--file", "t.log", "one", "two"},
         true,
         false,
         0,
         "",
         {"INFO\tpenhold - one", "INFO\tpenhold - two"}},
        {"both closed, --tee",
         {"--tee", "--file", "t.log", "one", "-"},
         true,
         true,
         1,
         "could not be",
         {"INFO\tpenhold - one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.noStandardInput = c.inputClosed;
        options.noStandardOutput = c.outputClosed;
        const auto run = Run(c.arguments, "a\nb\n", options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (*c.said == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }
        EXPECT_EQ(LogLines("t.log"), c.logged);
        std::error_code ignored;
        std::filesystem::remove(In("t.log"), ignored);
    }
}

}  // namespace
