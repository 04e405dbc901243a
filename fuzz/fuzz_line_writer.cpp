// Hostile input for the line writer: random type texts, messages, levels, thresholds and clock
// readings, written through the library with the clock hook fixed to the input's time. The file
// read back must hold exactly one line per accepted call, byte for byte as built here, and
// nothing for a dropped one, across rotations too.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LineInput.h"
#include "penhold/Penhold.h"
#include "platform/SystemHooks.h"
#include "support/LoggerInternals.h"

namespace {

using PenholdFuzz::InputReader;

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kEightHours = 8 * 3600 * kTicksPerSecond;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

bool IsLeap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysIn(int year) { return IsLeap(year) ? 366 : 365; }

uint64_t DaysBefore(int year) {
    uint64_t days = 0;
    for (int y = kFirstYear; y < year; ++y) {
        days += static_cast<uint64_t>(DaysIn(y));
    }
    return days;
}

// The last UTC time whose local time (UTC+08:00) a timestamp can still show.
const uint64_t kLastClock = DaysBefore(kLastYear + 1) * 86400 * kTicksPerSecond - 1 - kEightHours;

// "Y-M-D hh:mm:ss.mmm " for the local time, counted out year by year and month by month.
std::string Timestamp(uint64_t utc) {
    const uint64_t local = utc + kEightHours;
    const unsigned millisecond = static_cast<unsigned>(local / 10000 % 1000);
    const uint64_t seconds = local / kTicksPerSecond;
    uint64_t days = seconds / 86400;
    const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
    int year = kFirstYear;
    // Any 400 years hold the same number of days.
    year += static_cast<int>(days / 146097) * 400;
    days %= 146097;
    while (days >= static_cast<uint64_t>(DaysIn(year))) {
        days -= static_cast<uint64_t>(DaysIn(year));
        ++year;
    }
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 1;
    for (;; ++month) {
        const int length = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
        if (days < static_cast<uint64_t>(length)) {
            break;
        }
        days -= static_cast<uint64_t>(length);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%d-%d %02u:%02u:%02u.%03u ", year, month,
                  static_cast<int>(days) + 1, secondOfDay / 3600, secondOfDay / 60 % 60,
                  secondOfDay % 60, millisecond);
    return text;
}

// A copy of the test suites' level tags, kept on purpose: the fuzzers build apart from the main
// project and its test support, and state what they expect on their own.
std::string Tag(int32_t level) {
    switch (level) {
        case 5000:
            return "TRACE\t";
        case 10000:
            return "DEBUG\t";
        case 20000:
            return "INFO\t";
        case 30000:
            return "WARN\t";
        case 40000:
            return "ERROR\t";
        case 50000:
            return "FATAL\t";
        default:
            return std::string();
    }
}

// Up to the first NUL unit, each unit on its own.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {
        const unsigned c = unit;
        if (c == 0) {
            break;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

uint64_t g_clock = 0;

void FixedClock(FILETIME* time) { *time = Quillmark::Platform::FileTimeFromTicks(g_clock); }

std::string g_folder;
std::u16string g_path;

struct FileState {
    bool exists = false;
    uint64_t inode = 0;
    uint64_t size = 0;
};

FileState StateOf(const std::string& path) {
    struct stat status;
    FileState state;
    if (stat(path.c_str(), &status) == 0) {
        state.exists = true;
        state.inode = static_cast<uint64_t>(status.st_ino);
        state.size = static_cast<uint64_t>(status.st_size);
    }
    return state;
}

std::string ReadFrom(const std::string& path, uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the runs have checked, for the closing figures.
uint64_t g_lines = 0;
uint64_t g_rotations = 0;

void RemoveFolder() {
    std::fprintf(
        stderr, "line writer fuzzer: %llu accepted lines checked byte for byte, %llu rotations\n",
        static_cast<unsigned long long>(g_lines), static_cast<unsigned long long>(g_rotations));
    unlink((g_folder + "/fuzz.log").c_str());
    unlink((g_folder + "/fuzz.log.logbk").c_str());
    rmdir(g_folder.c_str());
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "line writer fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "penhold-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        Fail("no folder for the log");
    }
    g_folder = folder;
    for (const char c : g_folder + "/fuzz.log") {
        g_path.push_back(static_cast<char16_t>(c));
    }
    std::atexit(&RemoveFolder);
    Quillmark::Platform::g_systemHooks.getSystemTimeAsFileTime = &FixedClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    if (!in.Has(14)) {
        return 0;
    }
    g_clock = in.Number(8) % (kLastClock + 1);
    int32_t threshold = static_cast<int32_t>(static_cast<uint32_t>(in.Number(4)));
    size_t typeUnits = static_cast<size_t>(in.Number(2));
    typeUnits = typeUnits < PenholdFuzz::kMaxTypeUnits ? typeUnits : PenholdFuzz::kMaxTypeUnits;
    const std::u16string type = in.Units(typeUnits);

    CComPtr<Quillmark::CLogger> logger(new Quillmark::CLogger);
    Quillmark::CLoggerInspector::SetType(*logger, type.c_str());
    logger->SetLogLevel(static_cast<uint32_t>(threshold));
    if (logger->DirectToFile(g_path.c_str()) != 1) {
        Fail("DirectToFile failed");
    }
    const std::string path = g_folder + "/fuzz.log";
    const FileState before = StateOf(path);

    const std::string head = Timestamp(g_clock);
    const std::string typeBytes = Utf8(type);
    std::string expected;
    // Where each accepted line ends in expected: a rotation may only fall on one of these.
    std::vector<size_t> lineEnds(1, 0);
    for (size_t call = 0; call < PenholdFuzz::kMaxCalls && in.Has(8); ++call) {
        const unsigned op = static_cast<unsigned>(in.Number(1)) % 4;
        const int32_t level = static_cast<int32_t>(static_cast<uint32_t>(in.Number(4)));
        const std::u16string message = in.Units(static_cast<size_t>(in.Number(3)));
        if (op == PenholdFuzz::kSetThreshold) {
            logger->SetLogLevel(static_cast<uint32_t>(level));
            threshold = level;
            continue;
        }
        const bool null = op == PenholdFuzz::kWriteNull;
        if (logger->WriteLogLine(null ? nullptr : message.c_str(), level) != 1) {
            Fail("WriteLogLine did not return 1");
        }
        if (threshold <= level) {
            expected +=
                head + Tag(level) + typeBytes + " - " + (null ? "" : Utf8(message)) + "\r\n";
            lineEnds.push_back(expected.size());
            ++g_lines;
        }
    }

    // A rotation moved the file, with this run's first lines, to the backup: whole lines only, the
    // rest starts the fresh file.
    const FileState backup = StateOf(path + ".logbk");
    std::string written;
    if (backup.exists && backup.inode == before.inode) {
        const std::string moved = ReadFrom(path + ".logbk", before.size);
        if (std::find(lineEnds.begin(), lineEnds.end(), moved.size()) == lineEnds.end()) {
            std::fprintf(stderr, "the backup ends %zu bytes into this run's lines\n", moved.size());
            Fail("a rotation split a line between the backup and the fresh file");
        }
        written = moved + ReadFrom(path, 0);
        ++g_rotations;
    } else {
        written = ReadFrom(path, before.size);
    }
    if (written != expected) {
        std::fprintf(stderr, "expected %zu bytes, the file got %zu\n", expected.size(),
                     written.size());
        Fail("the file does not hold exactly the accepted lines");
    }
    return 0;
}
