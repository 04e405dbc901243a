// A host built with a standard library other than the module's (here libstdc++'s old string ABI),
// holding loggers of its own on its stack between guard words: it constructs, directs, copies,
// assigns, writes with and destroys them, then reads its file back.

#include <penhold/Penhold.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

namespace {

constexpr uint64_t kGuard = 0x5EA1ED5EA1ED5EA1u;
constexpr int kGuardWords = 8;

// Guard words on both sides of storage exactly as large as this host believes a logger to be.
struct Frame {
    uint64_t before[kGuardWords];
    alignas(Quillmark::CLogger) unsigned char logger[sizeof(Quillmark::CLogger)];
    uint64_t after[kGuardWords];
};

void Guard(Frame& frame) {
    for (int i = 0; i < kGuardWords; ++i) {
        frame.before[i] = kGuard;
        frame.after[i] = kGuard;
    }
}

int DamagedWords(const Frame& frame) {
    int damaged = 0;
    for (int i = 0; i < kGuardWords; ++i) {
        damaged += (frame.before[i] != kGuard) + (frame.after[i] != kGuard);
    }
    return damaged;
}

std::basic_string<Quillmark::WideChar> Widen(const std::string& ascii) {
    return std::basic_string<Quillmark::WideChar>(ascii.begin(), ascii.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: other_stdlib_host LOG_FILE\n", stderr);
        return 2;
    }
    const std::string path = argv[1];
    Frame first;
    Frame second;
    Guard(first);
    Guard(second);

    auto* original = new (first.logger) Quillmark::CLogger;
    int results = original->DirectToFile(Widen(path).c_str());
    results += original->SetLogLevel(Quillmark::Level::Info);
    results += original->WriteLogLine(PENHOLD_TEXT("from the original"), Quillmark::Level::Warn);
    results += original->WriteLogLine(PENHOLD_TEXT("dropped"), Quillmark::Level::Debug);

    auto* copy = new (second.logger) Quillmark::CLogger(*original);
    results += copy->WriteLogLine(PENHOLD_TEXT("from the copy"), Quillmark::Level::Error);
    copy->SetLogLevel(Quillmark::Level::Fatal);
    *copy = *original;
    results += copy->WriteLogLine(PENHOLD_TEXT("after the assignment"), Quillmark::Level::Info);
    copy->~CLogger();
    original->~CLogger();

    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    const std::string text = contents.str();
    const char* const expected[] = {"WARN\t - from the original\r\n", "ERROR\t - from the copy\r\n",
                                    "INFO\t - after the assignment\r\n"};
    int found = 0;
    for (const char* line : expected) {
        found += text.find(line) != std::string::npos;
    }
    const int damaged = DamagedWords(first) + DamagedWords(second);
    std::printf("results %d of 6, lines %d of 3 (dropped line %s), guard words damaged: %d\n",
                results, found, text.find("dropped") == std::string::npos ? "absent" : "present",
                damaged);
    return results == 6 && found == 3 && text.find("dropped") == std::string::npos && damaged == 0
               ? 0
               : 1;
}
