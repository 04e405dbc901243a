// A file system that fills up. A small tmpfs, mounted by the test when it runs as root, is filled
// with another file; /dev/full stands for a disk that is always full. Calls keep returning, no
// line is ever left cut off, earlier lines stay intact, and logging resumes once space is freed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FaultFixture.h"
#include "support/SkipOrFail.h"

namespace {

using PenholdTest::ReadFile;
using PenholdTest::Widen;
using Quillmark::CLogger;
using Reliability::ExpectedLine;
using Reliability::kInfo;
using Reliability::NumberedMessage;
using Reliability::ParseNumbered;
using Reliability::ReferenceUtf8;
using Reliability::SameBytes;
using Reliability::SplitLines;

// tmpfs hands out whole pages: a file's last page may have room left when the disk is full.
const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A tmpfs of a given size at a folder of the test's own; unmounted (lazily, since sinks keep their
// files open for the life of the process) when it goes.
class SmallDisk {
public:
    SmallDisk(const std::string& where, size_t bytes) : m_where(where) {
        if (geteuid() != 0) {
            m_why = "not running as root";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (mkdir(where.c_str(), 0700) != 0 ||
            mount("penhold-test", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  options.c_str()) != 0) {
            m_why = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) {
            umount2(m_where.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    std::string Path(const std::string& name) const { return m_where + "/" + name; }

    // Takes every byte still free with a file of its own, and says how many that was.
    size_t Fill(const std::string& name) const {
        const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return 0;
        }
        const std::vector<char> chunk(64 * 1024, 'f');
        size_t total = 0;
        for (;;) {
            const ssize_t written = write(fd, chunk.data(), chunk.size());
            if (written <= 0) {
                break;
            }
            total += static_cast<size_t>(written);
        }
        close(fd);
        return total;
    }

private:
    std::string m_where;
    bool m_mounted = false;
    std::string m_why;
};

int64_t FileSize(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

class FullDisk : public Reliability::FaultFixture {
protected:
    // Message sizes that cross the sink's 8 KiB write buffer now and then, so a line may fail
    // halfway through its writes.
    static size_t UnitsOf(int64_t sequence) {
        return sequence % 7 == 3 ? 20000 : 100 + static_cast<size_t>(sequence * 37 % 2900);
    }
    static std::string LineOf(int64_t sequence) {
        return ExpectedLine(Reliability::TagOf(kInfo), "Disk",
                            ReferenceUtf8(NumberedMessage(0, sequence, UnitsOf(sequence))));
    }
    static int Write(CLogger& logger, int64_t sequence) {
        return logger.WriteLogLine(NumberedMessage(0, sequence, UnitsOf(sequence)).c_str(), kInfo);
    }

    // Writes `lines` lines of a mebibyte, then one more that takes the file past the size limit
    // and ends `slack` bytes short of a page boundary: tmpfs gives the file no more room than that
    // once the disk is full.
    static void WritePastTheLimit(CLogger& logger, const char* type, const std::string& path,
                                  int lines, size_t slack) {
        const std::string overhead = Line(type, "");
        const size_t mebibyte = 1 << 20;
        for (int i = 0; i < lines; ++i) {
            ASSERT_EQ(1, logger.WriteLogLine(WideString(mebibyte, 'm').c_str(), kInfo));
        }
        ASSERT_LT(FileSize(path), Quillmark::kLogFileSizeLimit);
        const size_t size = static_cast<size_t>(FileSize(path)) + overhead.size() + mebibyte;
        const size_t pad = (kPage - (size + slack) % kPage) % kPage;
        ASSERT_EQ(1, logger.WriteLogLine(WideString(mebibyte + pad, 'p').c_str(), kInfo));
        ASSERT_GT(FileSize(path), Quillmark::kLogFileSizeLimit);
        ASSERT_EQ((kPage - slack) % kPage, static_cast<size_t>(FileSize(path)) % kPage);
    }
};

TEST_F(FullDisk, LinesAreWholeOrAbsentAndLoggingResumesWhenSpaceIsFreed) {
    const SmallDisk disk(m_folder.Path("disk"), 1 << 20);
    if (!disk.Mounted()) {
        PENHOLD_SKIP_OR_FAIL("needs a small tmpfs ("
                             << disk.Why()
                             << "); the /dev/full test covers a device that is always full");
    }
    auto logger = NewLogger("Disk");
    const std::string path = disk.Path("a.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));

    int64_t sequence = 0;
    for (; sequence < 20; ++sequence) {
        ASSERT_EQ(1, Write(*logger, sequence));
    }
    const std::string earlier = ReadFile(path);
    ASSERT_GT(disk.Fill("filler"), 0u);

    // Far more than the space left in the file's last page.
    for (; sequence < 220; ++sequence) {
        EXPECT_EQ(1, Write(*logger, sequence));
    }
    EXPECT_TRUE(SameBytes(earlier, ReadFile(path).substr(0, earlier.size())))
        << "earlier lines were damaged";

    ASSERT_EQ(0, unlink(disk.Path("filler").c_str()));
    const int64_t resumed = sequence;
    for (; sequence < 270; ++sequence) {
        EXPECT_EQ(1, Write(*logger, sequence));
    }

    // Every line is whole and in order; those written while the disk was full are whole or
    // absent; every line before and after is there.
    const Reliability::SplitLog log = SplitLines(ReadFile(path));
    EXPECT_EQ("", log.tail.substr(0, 80)) << "a line was cut off";
    int64_t previous = -1;
    int64_t whileFull = 0;
    std::vector<bool> present(static_cast<size_t>(sequence), false);
    for (const std::string& line : log.lines) {
        int writer = 0;
        int64_t number = 0;
        ASSERT_TRUE(ParseNumbered(line, &writer, &number)) << line.substr(0, 80);
        ASSERT_GT(number, previous) << "lines out of order";
        ASSERT_EQ(LineOf(number), line) << "line " << number << " is damaged";
        previous = number;
        present[static_cast<size_t>(number)] = true;
        whileFull += number >= 20 && number < resumed ? 1 : 0;
    }
    for (int64_t number = 0; number < sequence; ++number) {
        if (number < 20 || number >= resumed) {
            EXPECT_TRUE(present[static_cast<size_t>(number)]) << "line " << number << " is lost";
        }
    }
    EXPECT_LT(whileFull, resumed - 20) << "the disk never filled up";
    std::printf("[ figures  ] full disk: %lld of %lld lines fitted while full, none cut off\n",
                static_cast<long long>(whileFull), static_cast<long long>(resumed - 20));
}

TEST_F(FullDisk, DeviceThatIsAlwaysFullTakesCallsWithoutHarm) {
    if (access("/dev/full", W_OK) != 0) {
        PENHOLD_SKIP_OR_FAIL("no /dev/full here");
    }
    auto full = NewLogger("Full");
    ASSERT_EQ(1, full->DirectToFile(PENHOLD_TEXT("/dev/full")));
    auto other = NewLogger("Other");
    const std::string path = m_folder.Path("other.log");
    ASSERT_EQ(1, other->DirectToFile(Widen(path).c_str()));

    const WideString big(100000, static_cast<WCHAR>('b'));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(1, full->WriteLogLine(i % 5 == 0 ? big.c_str() : PENHOLD_TEXT("small"), kInfo));
        EXPECT_EQ(1, other->WriteLogLine(PENHOLD_TEXT("unharmed"), kInfo));
    }
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        expected += Line("Other", "unharmed");
    }
    EXPECT_TRUE(SameBytes(expected, ReadFile(path)));
}

// The disk fills just as the file is due to rotate: the line's timestamp cannot be written to the
// full file. The rotation then frees the space of the previous backup, and the line must go whole
// into the fresh file, not start it without its head.
TEST_F(FullDisk, LineDueToRotateOntoAFullDiskIsWrittenWhole) {
    const SmallDisk disk(m_folder.Path("disk"), 24 << 20);
    if (!disk.Mounted()) {
        PENHOLD_SKIP_OR_FAIL("needs a small tmpfs (" << disk.Why() << ")");
    }
    auto logger = NewLogger("Rotate");
    const std::string path = disk.Path("r.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));

    // One rotation behind it, and the line that takes the file past the limit ends on a page
    // boundary, so no room is left in the file's last page.
    ASSERT_NO_FATAL_FAILURE(WritePastTheLimit(*logger, "Rotate", path, 19, 0));
    ASSERT_GT(FileSize(path + ".logbk"), Quillmark::kLogFileSizeLimit);
    const std::string full = ReadFile(path);

    ASSERT_GT(disk.Fill("filler"), 0u);
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("onto a full disk"), kInfo));

    EXPECT_TRUE(SameBytes(full, ReadFile(path + ".logbk"))) << "the full file was not moved whole";
    EXPECT_EQ(Line("Rotate", "onto a full disk"), ReadFile(path));
}

// The file is due to rotate, its backup name cannot be replaced, and the disk has room for the
// line's head but not for the rest. The line goes on in the same file after the failed move, and
// its failure must cut it back to where it began, head included.
TEST_F(FullDisk, LineThatCannotRotateOrFinishLeavesNoHead) {
    const SmallDisk disk(m_folder.Path("disk"), 16 << 20);
    if (!disk.Mounted()) {
        PENHOLD_SKIP_OR_FAIL("needs a small tmpfs (" << disk.Why() << ")");
    }
    auto logger = NewLogger("Stuck");
    const std::string path = disk.Path("s.log");
    ASSERT_TRUE(PenholdTest::MakeFolder(path + ".logbk/taken"));
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));

    // The line past the limit leaves 40 bytes free in the file's last page: room for a head
    // ("2026-3-3 09:05:02.045 INFO\t", 27 bytes) but not for the whole next line.
    ASSERT_NO_FATAL_FAILURE(WritePastTheLimit(*logger, "Stuck", path, 9, 40));
    const std::string before = ReadFile(path);
    ASSERT_GT(disk.Fill("filler"), 0u);

    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("no room for the rest of this line"), kInfo));
    EXPECT_TRUE(SameBytes(before, ReadFile(path)));

    ASSERT_EQ(0, unlink(disk.Path("filler").c_str()));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("room again"), kInfo));
    EXPECT_TRUE(SameBytes(before + Line("Stuck", "room again"), ReadFile(path)));
}

// As above, but someone else has renamed the file away: the rotation's reopen creates a new file,
// and the failure of the rest of the line must cut that new file back to empty, not to where the
// line began in the old one.
TEST_F(FullDisk, LineCutInAFileThatReplacedARenamedOneLeavesItEmpty) {
    const SmallDisk disk(m_folder.Path("disk"), 16 << 20);
    if (!disk.Mounted()) {
        PENHOLD_SKIP_OR_FAIL("needs a small tmpfs (" << disk.Why() << ")");
    }
    auto logger = NewLogger("Renamed");
    const std::string path = disk.Path("r.log");
    ASSERT_EQ(1, logger->DirectToFile(Widen(path).c_str()));

    ASSERT_NO_FATAL_FAILURE(WritePastTheLimit(*logger, "Renamed", path, 9, 40));
    ASSERT_EQ(0, std::rename(path.c_str(), disk.Path("taken.log").c_str()));
    ASSERT_GT(disk.Fill("filler"), 0u);

    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("no room for the rest of this line"), kInfo));
    EXPECT_EQ(0, FileSize(path));

    ASSERT_EQ(0, unlink(disk.Path("filler").c_str()));
    EXPECT_EQ(1, logger->WriteLogLine(PENHOLD_TEXT("room again"), kInfo));
    EXPECT_EQ(Line("Renamed", "room again"), ReadFile(path));
}

}  // namespace
