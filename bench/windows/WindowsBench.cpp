// What a flushed line costs on Windows (or under Wine): Penhold.dll beside the floor (the same
// bytes handed to the system with one WriteFile per line on an append-only handle under a critical
// section, the file moved aside at 10 MiB as the library does), fwrite + fflush, and spdlog built
// by the same compiler, flushing every line through its rotating sink. All cases run in one
// process, their repetitions interleaved, and each counts its median; every heap allocation of the
// process, Penhold.dll's included, is counted per line.
//
// One file at 2, 8 and 32 threads is also set beside one WriteFile a line with no lock of our own,
// and beside group commit at its cheapest (formatted lines handed to whichever thread holds the
// critical section, which writes them all with one WriteFile), with the batch size it reached.
//
//   scripts/windows-bench.sh [repetitions] [lines per run]       builds and runs it under Wine
//   penhold_winbench.exe [repetitions] [lines per run] [folder]
//
// Files go to the folder given, or to a fresh one in the temporary folder, of which only what the
// process no longer holds open is removed at the end. Nothing here fails on a time; the exit code
// is non-zero only when a case could not do its work.

#include <fcntl.h>
#include <io.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Timing.h"
#include "penhold/Penhold.h"

// ---- Counting allocations: the program's through operator new, the DLL's through its imports

namespace {

using PenholdBench::Median;
using PenholdBench::Now;

std::atomic<uint64_t> g_allocations{0};

void* CountedAllocation(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not pair an inlined free() with a replaced operator new.
[[gnu::noinline]] void Release(void* memory) noexcept { std::free(memory); }

}  // namespace

void* operator new(std::size_t size) {
    if (void* memory = CountedAllocation(size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* memory = CountedAllocation(size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return CountedAllocation(size);
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }

namespace {

using Quillmark::CLogger;

void* __cdecl CountedMalloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return malloc(size);
}
void* __cdecl CountedCalloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return calloc(count, size);
}
void* __cdecl CountedRealloc(void* memory, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return realloc(memory, size);
}

// The DLL carries its own C++ runtime, whose operator new is not ours: its heap calls go through
// its import table to msvcrt.dll, so those entries are pointed at the counting versions.
bool CountAllocationsOf(HMODULE module) {
    BYTE* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int replaced = 0;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "msvcrt.dll") != 0) {
            continue;
        }
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* name = reinterpret_cast<const char*>(
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
            void* counting = nullptr;
            if (strcmp(name, "malloc") == 0) {
                counting = reinterpret_cast<void*>(&CountedMalloc);
            } else if (strcmp(name, "calloc") == 0) {
                counting = reinterpret_cast<void*>(&CountedCalloc);
            } else if (strcmp(name, "realloc") == 0) {
                counting = reinterpret_cast<void*>(&CountedRealloc);
            }
            if (counting == nullptr) {
                continue;
            }
            DWORD old = 0;
            if (VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                               &old)) {
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(counting);
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), old, &old);
                ++replaced;
            }
        }
    }
    return replaced > 0;
}

// ---- Cases

constexpr int64_t kRotationLimit = 10485760;
const char kMessage40[] = "Order 10432 filled: 250 @ 99.25 on XPAR.";

bool g_failed = false;
std::wstring g_folder;

struct Case {
    std::string key;
    int threads = 1;
    std::string floorKey;
    std::string peerKey;
    // Writes this many lines on thread t of the run.
    std::function<void(int t, int64_t lines)> body;
    std::vector<double> nsPerLine;
    double allocationsPerLine = 0;
};

std::vector<Case> g_cases;

void RunOnce(Case& c, int64_t lines) {
    const uint64_t allocationsBefore = g_allocations.load();
    const int64_t perThread = lines / c.threads;
    double elapsed = 0;
    if (c.threads == 1) {
        const double start = Now();
        c.body(0, perThread);
        elapsed = Now() - start;
    } else {
        // Started together; the run lasts from the start signal until the last one is done.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        std::vector<double> finished(static_cast<size_t>(c.threads));
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&, t] {
                ++ready;
                while (!go.load()) {
                    SwitchToThread();
                }
                c.body(t, perThread);
                finished[static_cast<size_t>(t)] = Now();
            });
        }
        while (ready.load() < c.threads) {
            SwitchToThread();
        }
        const double start = Now();
        go = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        elapsed = *std::max_element(finished.begin(), finished.end()) - start;
    }
    const double total = static_cast<double>(perThread * c.threads);
    c.nsPerLine.push_back(elapsed / total);
    c.allocationsPerLine =
        std::max(c.allocationsPerLine,
                 static_cast<double>(g_allocations.load() - allocationsBefore) / total);
}

const Case* Find(const std::string& key) {
    for (const Case& c : g_cases) {
        if (c.key == key) {
            return &c;
        }
    }
    return nullptr;
}

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Narrow(const std::wstring& path) { return std::string(path.begin(), path.end()); }

std::wstring PathOf(const std::string& file) { return g_folder + L"\\" + Wide(file); }

std::string Repeat(const std::string& text, size_t length) {
    std::string result;
    while (result.size() < length) {
        result += text;
    }
    result.resize(length);
    return result;
}

// ---- Floors

HANDLE OpenWritable(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A handle that may only append, as the library writes its files through (a file another program
// shortens takes the next line at its new end): the floor makes the same system call.
HANDLE OpenFresh(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One WriteFile per line under a critical section; at 10 MiB the file is moved onto its one
// backup and a fresh one opened, as the library does.
struct WriteFloor {
    std::wstring path;
    HANDLE file = INVALID_HANDLE_VALUE;
    int64_t size = 0;
    std::string line;
    CRITICAL_SECTION guard;

    WriteFloor(const std::wstring& at, const std::string& bytes) : path(at), line(bytes) {
        InitializeCriticalSection(&guard);
        file = OpenFresh(path);
        if (file == INVALID_HANDLE_VALUE) {
            g_failed = true;
        }
    }
    ~WriteFloor() {
        CloseHandle(file);
        DeleteCriticalSection(&guard);
    }

    void Write(int64_t lines) {
        for (int64_t i = 0; i < lines; ++i) {
            EnterCriticalSection(&guard);
            if (size + static_cast<int64_t>(line.size()) > kRotationLimit) {
                CloseHandle(file);
                MoveFileExW(path.c_str(), (path + L".logbk").c_str(), MOVEFILE_REPLACE_EXISTING);
                file = OpenFresh(path);
                size = 0;
            }
            DWORD written = 0;
            if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
                written != line.size()) {
                g_failed = true;
            }
            size += written;
            LeaveCriticalSection(&guard);
        }
    }
};

// Breakdown: the other ways of reaching the end of the file against the append-only handle, and a
// plain write-access handle, which cannot follow a file that another program shortened.
struct AppendFloor {
    enum class Way { SeekThenWrite, EndOffset, RuntimeWrite, WriteAccessHandle };
    HANDLE file = INVALID_HANDLE_VALUE;
    int fd = -1;
    std::string line;
    Way way;

    AppendFloor(const std::wstring& at, const std::string& bytes, Way how) : line(bytes), way(how) {
        if (way == Way::RuntimeWrite) {
            fd = _wopen(at.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_APPEND | _O_BINARY,
                        _S_IREAD | _S_IWRITE);
        } else {
            file = OpenWritable(at);
        }
        if (fd < 0 && file == INVALID_HANDLE_VALUE) {
            g_failed = true;
        }
    }
    ~AppendFloor() {
        if (fd >= 0) {
            _close(fd);
        }
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
    }

    void Write(int64_t lines) {
        const DWORD size = static_cast<DWORD>(line.size());
        for (int64_t i = 0; i < lines; ++i) {
            DWORD written = 0;
            if (way == Way::RuntimeWrite) {
                written = static_cast<DWORD>(_write(fd, line.data(), size));
            } else if (way == Way::WriteAccessHandle) {
                WriteFile(file, line.data(), size, &written, nullptr);
            } else if (way == Way::SeekThenWrite) {
                const LARGE_INTEGER none = {};
                SetFilePointerEx(file, none, nullptr, FILE_END);
                WriteFile(file, line.data(), size, &written, nullptr);
            } else {
                OVERLAPPED atEnd = {};
                atEnd.Offset = 0xFFFFFFFFu;
                atEnd.OffsetHigh = 0xFFFFFFFFu;
                WriteFile(file, line.data(), size, &written, &atEnd);
            }
            if (written != size) {
                g_failed = true;
            }
        }
    }
};

// One WriteFile a line on an append-only handle with no lock of our own: the system's own lock on
// the file (under Wine, the server's).
struct UnlockedFloor {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string line;

    UnlockedFloor(const std::wstring& at, const std::string& bytes) : line(bytes) {
        file = OpenFresh(at);
        if (file == INVALID_HANDLE_VALUE) {
            g_failed = true;
        }
    }
    ~UnlockedFloor() { CloseHandle(file); }

    void Write(int64_t lines) {
        for (int64_t i = 0; i < lines; ++i) {
            DWORD written = 0;
            if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
                written != line.size()) {
                g_failed = true;
            }
        }
    }
};

// Group commit at its cheapest: each thread puts its formatted line on a list; whoever holds the
// critical section takes the whole list and writes it with one WriteFile, and each thread returns
// once the write holding its line has returned. Waiters spin briefly on their own entry, then
// yield. No rotation: an upper bound for what batching could gain. writes and lines count the
// batch size reached.
struct GroupCommitFloor {
    struct Entry {
        std::atomic<bool> done{false};
        Entry* next = nullptr;
    };
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string line;
    CRITICAL_SECTION guard;
    std::atomic<Entry*> waiting{nullptr};
    // Under the critical section.
    std::vector<char> batch;
    uint64_t writes = 0;
    uint64_t lines = 0;

    GroupCommitFloor(const std::wstring& at, const std::string& bytes, int threads)
        : line(bytes), batch(static_cast<size_t>(threads) * bytes.size()) {
        InitializeCriticalSection(&guard);
        file = OpenFresh(at);
        if (file == INVALID_HANDLE_VALUE) {
            g_failed = true;
        }
    }
    ~GroupCommitFloor() {
        CloseHandle(file);
        DeleteCriticalSection(&guard);
    }

    void Write(int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            Entry own;
            own.next = waiting.load(std::memory_order_relaxed);
            while (!waiting.compare_exchange_weak(own.next, &own, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
            }
            for (int spins = 0; !own.done.load(std::memory_order_acquire); ++spins) {
                if (TryEnterCriticalSection(&guard)) {
                    WriteWaiting();
                    LeaveCriticalSection(&guard);
                } else if (spins < 100) {
                    YieldProcessor();
                } else {
                    SwitchToThread();
                }
            }
        }
    }

private:
    void WriteWaiting() {
        Entry* taken = waiting.exchange(nullptr, std::memory_order_acquire);
        size_t count = 0;
        for (Entry* entry = taken; entry != nullptr; entry = entry->next) {
            memcpy(batch.data() + count * line.size(), line.data(), line.size());
            ++count;
        }
        if (count == 0) {
            return;
        }
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(count * line.size());
        if (!WriteFile(file, batch.data(), size, &written, nullptr) || written != size) {
            g_failed = true;
        }
        writes += 1;
        lines += count;
        while (taken != nullptr) {
            Entry* const next = taken->next;
            taken->done.store(true, std::memory_order_release);
            taken = next;
        }
    }
};

struct StreamFloor {
    FILE* stream = nullptr;
    std::string line;
    CRITICAL_SECTION guard;

    StreamFloor(const std::wstring& at, const std::string& bytes) : line(bytes) {
        InitializeCriticalSection(&guard);
        stream = _wfopen(at.c_str(), L"wb");
        if (stream == nullptr) {
            g_failed = true;
        }
    }
    ~StreamFloor() {
        if (stream != nullptr) {
            fclose(stream);
        }
        DeleteCriticalSection(&guard);
    }

    void Write(int64_t lines) {
        for (int64_t i = 0; i < lines; ++i) {
            EnterCriticalSection(&guard);
            fwrite(line.data(), 1, line.size(), stream);
            fflush(stream);
            LeaveCriticalSection(&guard);
        }
    }
};

CComPtr<CLogger> LoggerAt(const std::string& name, const std::string& file) {
    CComPtr<CLogger> logger = CLogger::GetLogger(Wide(name).c_str());
    if (!logger || !logger->DirectToFile(PathOf(file).c_str())) {
        fprintf(stderr, "penhold_winbench: no logger %s\n", name.c_str());
        g_failed = true;
    }
    return logger;
}

std::string FirstLine(const std::wstring& path) {
    std::string line;
    if (FILE* file = _wfopen(path.c_str(), L"rb")) {
        int c = 0;
        while ((c = fgetc(file)) != EOF) {
            line += static_cast<char>(c);
            if (c == '\n') {
                break;
            }
        }
        fclose(file);
    }
    return line;
}

void RemoveFolder() {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((g_folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            DeleteFileW((g_folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(g_folder.c_str());
}

// Group commit's batch size, by case.
std::map<std::string, double> g_linesPerWrite;

void PrintSummary(int repetitions) {
    printf(
        "\nPer line, median of %d interleaved run(s) of each case; ratios to cases of this run\n",
        repetitions);
    printf("%-44s %7s %9s %8s %8s %8s\n", "case", "threads", "ns/line", "x floor", "x spdlog",
           "allocs");
    for (const Case& c : g_cases) {
        const double ns = Median(c.nsPerLine);
        char floorRatio[32] = "-";
        char peerRatio[32] = "-";
        if (const Case* floor = Find(c.floorKey)) {
            snprintf(floorRatio, sizeof(floorRatio), "%.2f", ns / Median(floor->nsPerLine));
        }
        if (const Case* peer = Find(c.peerKey)) {
            snprintf(peerRatio, sizeof(peerRatio), "%.2f", ns / Median(peer->nsPerLine));
        }
        printf("%-44s %7d %9.1f %8s %8s %8.3f\n", c.key.c_str(), c.threads, ns, floorRatio,
               peerRatio, c.allocationsPerLine);
    }
    auto ratio = [](const std::string& key, const std::string& reference) {
        const Case* a = Find(key);
        const Case* b = Find(reference);
        return a != nullptr && b != nullptr ? Median(a->nsPerLine) / Median(b->nsPerLine) : 0.0;
    };
    auto say = [](const char* what, double value, double bar) {
        printf("  %-56s %8.2f  (bar %.2f: %s)\n", what, value, bar, value <= bar ? "ok" : "OVER");
    };
    printf("\nBar (information only: short runs and a busy machine move these):\n");
    say("one file, 1 thread: x WriteFile floor", ratio("penhold/msg:40", "floor/WriteFile/msg:40"),
        1.25);
    say("one file, 1 thread: x spdlog", ratio("penhold/msg:40", "spdlog/msg:40"), 0.8);
    for (const char* threads : {"2", "8", "32"}) {
        const std::string count = threads;
        const std::string suffix = "/msg:40/threads:" + count;
        // 8 and 32 threads: no worse than before group commit was weighed (1.14 at 8 then).
        say(("one file, " + count + " threads: x locked WriteFile floor").c_str(),
            ratio("penhold" + suffix, "floor/WriteFile" + suffix), count == "2" ? 1.1 : 1.25);
        say(("group commit at best, " + count + " threads: x locked WriteFile floor").c_str(),
            ratio("floor/group-commit" + suffix, "floor/WriteFile" + suffix), 0.8);
        printf("  %-56s %8.2f\n",
               ("group commit at best, " + count + " threads: lines per write").c_str(),
               g_linesPerWrite["floor/group-commit" + suffix]);
        if (count != "32") {
            say(("own files, " + count + " threads: x own-file floor").c_str(),
                ratio("penhold/own-file" + suffix, "floor/own-file/WriteFile" + suffix), 1.25);
        }
    }
    const Case* dropped = Find("penhold/dropped");
    say("dropped line, 1 thread: ns", dropped != nullptr ? Median(dropped->nsPerLine) : 0, 5);
    for (const char* suffix : {"", "/threads:2", "/threads:8"}) {
        say(("dropped" + std::string(suffix) + ": x spdlog").c_str(),
            ratio(std::string("penhold/dropped") + suffix, std::string("spdlog/dropped") + suffix),
            1.0);
    }
    printf("  %-56s %8.3f  (bar 0)\n", "dropped line: allocations",
           dropped != nullptr ? dropped->allocationsPerLine : -1);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int64_t lines = argc > 2 ? std::max<int64_t>(100, atoll(argv[2])) : 20000;

    if (!CountAllocationsOf(GetModuleHandleW(L"Penhold.dll"))) {
        fprintf(stderr, "penhold_winbench: cannot count Penhold.dll's allocations\n");
        return 1;
    }
    if (argc > 3) {
        // A folder that the caller made and removes: the library keeps its files open until the
        // process ends, so they cannot be removed from in here.
        g_folder = Wide(argv[3]);
    } else {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        g_folder = std::wstring(temp) + L"penhold-winbench-" +
                   std::to_wstring(GetCurrentProcessId()) + L"-" +
                   std::to_wstring(GetTickCount64());
        if (!CreateDirectoryW(g_folder.c_str(), nullptr)) {
            fprintf(stderr, "penhold_winbench: cannot make a folder\n");
            return 1;
        }
    }
    {
        // A zero in the allocation column means something only if the library's own allocations
        // are counted: making a logger allocates.
        const uint64_t before = g_allocations.load();
        const CComPtr<CLogger> probe =
            CLogger::GetLogger(PENHOLD_TEXT("Bench-allocation-probe, long enough"));
        if (!probe || g_allocations.load() == before) {
            fprintf(stderr, "penhold_winbench: the library's allocations are not counted\n");
            g_failed = true;
        }
    }

    const std::string message40 = kMessage40;
    const std::string message1K = Repeat(message40 + " ", 1024);
    const std::wstring wide40 = Wide(message40);
    const std::wstring wide1K = Wide(message1K);
    // Longer than the library's 8 KiB line buffer: the line is put together in the buffer it keeps
    // for long lines and written in one call.
    const std::string message100K = Repeat(message40 + " ", 100000);
    const std::wstring wide100K = Wide(message100K);

    // The floor writes the library's own bytes: one line of it, taken from its file.
    std::string line40;
    std::string line1K;
    std::string line100K;
    {
        CComPtr<CLogger> sample = LoggerAt("Bench-Z", "sample.log");
        if (sample) {
            sample->WriteLogLine(wide40.c_str(), Quillmark::Level::Warn);
            sample->WriteLogLine(wide1K.c_str(), Quillmark::Level::Warn);
        }
        line40 = FirstLine(PathOf("sample.log"));
        if (line40.empty()) {
            g_failed = true;
        }
        line1K = line40.substr(0, line40.size() - message40.size() - 2) + message1K + "\r\n";
        line100K = line40.substr(0, line40.size() - message40.size() - 2) + message100K + "\r\n";
    }

    WriteFloor floor1(PathOf("floor-1.log"), line40);
    WriteFloor floor2(PathOf("floor-2.log"), line40);
    WriteFloor floor8(PathOf("floor-8.log"), line40);
    WriteFloor floor32(PathOf("floor-32.log"), line40);
    std::map<int, std::unique_ptr<UnlockedFloor>> unlockedFloors;
    std::map<int, std::unique_ptr<GroupCommitFloor>> groupFloors;
    for (const int threads : {2, 8, 32}) {
        unlockedFloors[threads] = std::make_unique<UnlockedFloor>(
            PathOf("unlocked-" + std::to_string(threads) + ".log"), line40);
        groupFloors[threads] = std::make_unique<GroupCommitFloor>(
            PathOf("group-" + std::to_string(threads) + ".log"), line40, threads);
    }
    // Each thread its own file, one WriteFile a line: the floor of loggers on different files.
    std::map<int, std::vector<std::unique_ptr<WriteFloor>>> ownFloors;
    for (const int threads : {2, 8}) {
        for (int t = 0; t < threads; ++t) {
            ownFloors[threads].push_back(std::make_unique<WriteFloor>(
                PathOf("own-floor-" + std::to_string(threads) + "-" + std::to_string(t) + ".log"),
                line40));
        }
    }
    WriteFloor floor1K(PathOf("floor-3.log"), line1K);
    WriteFloor floor100K(PathOf("floor-4.log"), line100K);
    StreamFloor stream(PathOf("stream.log"), line40);
    AppendFloor seekThenWrite(PathOf("append-1.log"), line40, AppendFloor::Way::SeekThenWrite);
    AppendFloor endOffset(PathOf("append-2.log"), line40, AppendFloor::Way::EndOffset);
    AppendFloor writeAccess(PathOf("append-4.log"), line40, AppendFloor::Way::WriteAccessHandle);
    AppendFloor runtimeWrite(PathOf("append-3.log"), line40, AppendFloor::Way::RuntimeWrite);

    auto makeSpdlog = [](const std::string& file) {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            Narrow(PathOf(file)), static_cast<size_t>(kRotationLimit), 1);
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%d %H:%M:%S.%e %l\t%n - %v", spdlog::pattern_time_type::local, "\r\n"));
        auto logger = std::make_shared<spdlog::logger>("Bench-S", sink);
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
        return logger;
    };
    auto spdlog1 = makeSpdlog("spdlog-1.log");
    auto spdlog2 = makeSpdlog("spdlog-2.log");
    auto spdlog8 = makeSpdlog("spdlog-8.log");
    auto spdlog32 = makeSpdlog("spdlog-32.log");
    auto spdlogDropping = makeSpdlog("spdlog-dropped.log");
    spdlogDropping->set_level(spdlog::level::err);
    std::map<int, std::vector<std::shared_ptr<spdlog::logger>>> spdlogOwn;
    for (const int threads : {2, 8}) {
        for (int t = 0; t < threads; ++t) {
            spdlogOwn[threads].push_back(makeSpdlog("spdlog-own-" + std::to_string(threads) + "-" +
                                                    std::to_string(t) + ".log"));
        }
    }

    CComPtr<CLogger> one = LoggerAt("Bench-B", "penhold-1.log");
    CComPtr<CLogger> shared = LoggerAt("Bench-C", "penhold-2.log");
    CComPtr<CLogger> pairFirst = LoggerAt("Bench-D", "penhold-3.log");
    CComPtr<CLogger> pairSecond = LoggerAt("Bench-E", "penhold-3.log");
    CComPtr<CLogger> big = LoggerAt("Bench-F", "penhold-4.log");
    CComPtr<CLogger> dropping = LoggerAt("Bench-J", "penhold-5.log");
    CComPtr<CLogger> huge = LoggerAt("Bench-L", "penhold-7.log");
    CComPtr<CLogger> shared8 = LoggerAt("Bench-K", "penhold-8.log");
    CComPtr<CLogger> shared32 = LoggerAt("Bench-M", "penhold-32.log");
    // Each thread its own logger and file; seven-character names, as every name here.
    std::map<int, std::vector<CComPtr<CLogger>>> own;
    for (const int threads : {2, 8}) {
        for (int t = 0; t < threads; ++t) {
            own[threads].push_back(LoggerAt(
                std::string("Bench") + static_cast<char>('a' + threads) +
                    static_cast<char>('0' + t),
                "penhold-own-" + std::to_string(threads) + "-" + std::to_string(t) + ".log"));
        }
    }
    // A logger past its first rotation: its file is reopened for appending, as every file after
    // the first one is, and each write first finds the end of the file.
    CComPtr<CLogger> rotated = LoggerAt("Bench-R", "penhold-6.log");
    if (!g_failed) {
        const int64_t lineBytes = static_cast<int64_t>(line1K.size());
        for (int64_t bytes = 0; bytes <= kRotationLimit + lineBytes; bytes += lineBytes) {
            rotated->WriteLogLine(wide1K.c_str(), Quillmark::Level::Warn);
        }
        if (GetFileAttributesW(PathOf("penhold-6.log.logbk").c_str()) == INVALID_FILE_ATTRIBUTES) {
            fprintf(stderr, "penhold_winbench: the appending logger did not rotate\n");
            g_failed = true;
        }
    }
    if (g_failed) {
        fprintf(stderr, "penhold_winbench: set-up failed\n");
        RemoveFolder();
        return 1;
    }
    dropping->SetLogLevel(Quillmark::Level::Error);

    auto penhold = [](CLogger* logger, const std::wstring& message, int level) {
        return [logger, &message, level](int, int64_t count) {
            for (int64_t i = 0; i < count; ++i) {
                if (logger->WriteLogLine(message.c_str(), level) != 1) {
                    g_failed = true;
                }
            }
        };
    };
    auto add = [](const std::string& key, int threads, const std::string& floorKey,
                  const std::string& peerKey, std::function<void(int, int64_t)> body) {
        Case c;
        c.key = key;
        c.threads = threads;
        c.floorKey = floorKey;
        c.peerKey = peerKey;
        c.body = std::move(body);
        g_cases.push_back(std::move(c));
    };
    const int warn = Quillmark::Level::Warn;
    add("floor/WriteFile/msg:40", 1, "", "", [&](int, int64_t n) { floor1.Write(n); });
    add("floor/WriteFile/msg:40/threads:2", 2, "", "", [&](int, int64_t n) { floor2.Write(n); });
    add("floor/WriteFile/msg:40/threads:8", 8, "", "", [&](int, int64_t n) { floor8.Write(n); });
    add("floor/WriteFile/msg:40/threads:32", 32, "", "", [&](int, int64_t n) { floor32.Write(n); });
    for (const int threads : {2, 8, 32}) {
        const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
        add("floor/WriteFile-unlocked" + suffix, threads, "floor/WriteFile" + suffix, "",
            [&, threads](int, int64_t n) { unlockedFloors[threads]->Write(n); });
        add("floor/group-commit" + suffix, threads, "floor/WriteFile" + suffix, "",
            [&, threads](int, int64_t n) { groupFloors[threads]->Write(n); });
    }
    for (const int threads : {2, 8}) {
        add("floor/own-file/WriteFile/msg:40/threads:" + std::to_string(threads), threads, "", "",
            [&, threads](int t, int64_t n) {
                ownFloors[threads][static_cast<size_t>(t)]->Write(n);
            });
    }
    add("floor/WriteFile/msg:1KiB", 1, "", "", [&](int, int64_t n) { floor1K.Write(n); });
    add("floor/WriteFile/msg:100KB", 1, "", "", [&](int, int64_t n) { floor100K.Write(n); });
    add("floor/fwrite+fflush/msg:40", 1, "floor/WriteFile/msg:40", "",
        [&](int, int64_t n) { stream.Write(n); });
    add("floor/SetFilePointerEx+WriteFile/msg:40", 1, "floor/WriteFile/msg:40", "",
        [&](int, int64_t n) { seekThenWrite.Write(n); });
    add("floor/WriteFile-at-end-offset/msg:40", 1, "floor/WriteFile/msg:40", "",
        [&](int, int64_t n) { endOffset.Write(n); });
    add("floor/write-access-handle/msg:40", 1, "floor/WriteFile/msg:40", "",
        [&](int, int64_t n) { writeAccess.Write(n); });
    add("floor/_write-append/msg:40", 1, "floor/WriteFile/msg:40", "",
        [&](int, int64_t n) { runtimeWrite.Write(n); });
    add("spdlog/msg:40", 1, "floor/WriteFile/msg:40", "", [&](int, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            spdlog1->log(spdlog::level::warn, message40);
        }
    });
    add("spdlog/msg:40/threads:2", 2, "floor/WriteFile/msg:40/threads:2", "", [&](int, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            spdlog2->log(spdlog::level::warn, message40);
        }
    });
    add("spdlog/msg:40/threads:8", 8, "floor/WriteFile/msg:40/threads:8", "", [&](int, int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            spdlog8->log(spdlog::level::warn, message40);
        }
    });
    add("spdlog/msg:40/threads:32", 32, "floor/WriteFile/msg:40/threads:32", "",
        [&](int, int64_t n) {
            for (int64_t i = 0; i < n; ++i) {
                spdlog32->log(spdlog::level::warn, message40);
            }
        });
    for (const int threads : {2, 8}) {
        const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
        add("spdlog/own-file" + suffix, threads, "floor/own-file/WriteFile" + suffix, "",
            [&, threads](int t, int64_t n) {
                spdlog::logger& logger = *spdlogOwn[threads][static_cast<size_t>(t)];
                for (int64_t i = 0; i < n; ++i) {
                    logger.log(spdlog::level::warn, message40);
                }
            });
    }
    for (const int threads : {1, 2, 8}) {
        add("spdlog/dropped" +
                (threads == 1 ? std::string() : "/threads:" + std::to_string(threads)),
            threads, "", "", [&](int, int64_t n) {
                for (int64_t i = 0; i < n; ++i) {
                    spdlogDropping->log(spdlog::level::warn, message40);
                }
            });
    }
    add("penhold/msg:40", 1, "floor/WriteFile/msg:40", "spdlog/msg:40", penhold(one, wide40, warn));
    add("penhold/msg:40/threads:2", 2, "floor/WriteFile/msg:40/threads:2",
        "spdlog/msg:40/threads:2", penhold(shared, wide40, warn));
    add("penhold/msg:40/threads:8", 8, "floor/WriteFile/msg:40/threads:8",
        "spdlog/msg:40/threads:8", penhold(shared8, wide40, warn));
    add("penhold/msg:40/threads:32", 32, "floor/WriteFile/msg:40/threads:32",
        "spdlog/msg:40/threads:32", penhold(shared32, wide40, warn));
    for (const int threads : {2, 8}) {
        const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
        std::vector<std::function<void(int, int64_t)>> bodies;
        for (const CComPtr<CLogger>& logger : own[threads]) {
            bodies.push_back(penhold(logger, wide40, warn));
        }
        add("penhold/own-file" + suffix, threads, "floor/own-file/WriteFile" + suffix,
            "spdlog/own-file" + suffix,
            [bodies](int t, int64_t n) { bodies[static_cast<size_t>(t)](t, n); });
    }
    {
        auto first = penhold(pairFirst, wide40, warn);
        auto second = penhold(pairSecond, wide40, warn);
        add("penhold/two-loggers-one-file/msg:40/threads:2", 2, "floor/WriteFile/msg:40/threads:2",
            "spdlog/msg:40/threads:2",
            [first, second](int t, int64_t n) { t == 0 ? first(t, n) : second(t, n); });
    }
    add("penhold/appending/msg:40", 1, "floor/WriteFile/msg:40", "spdlog/msg:40",
        penhold(rotated, wide40, warn));
    add("penhold/msg:1KiB", 1, "floor/WriteFile/msg:1KiB", "", penhold(big, wide1K, warn));
    add("penhold/msg:100KB", 1, "floor/WriteFile/msg:100KB", "", penhold(huge, wide100K, warn));
    for (const int threads : {1, 2, 8}) {
        const std::string suffix =
            threads == 1 ? std::string() : "/threads:" + std::to_string(threads);
        add("penhold/dropped" + suffix, threads, "", "spdlog/dropped" + suffix,
            penhold(dropping, wide40, warn));
    }

    // A host has threads; start one before any case, as the Linux benchmark does.
    std::thread([] {}).join();
    for (int r = 0; r < repetitions; ++r) {
        for (Case& c : g_cases) {
            // Dropped lines are cheap: more of them, for a time worth measuring; 100 KB lines
            // dear: fewer, a rotation's worth at 20000.
            const bool hundredK = c.key.find("msg:100KB") != std::string::npos;
            RunOnce(c, c.key.find("/dropped") != std::string::npos ? lines * 50
                       : hundredK ? std::max<int64_t>(2, lines / 200)
                                  : lines);
        }
        fprintf(stderr, "repetition %d of %d done\n", r + 1, repetitions);
    }
    for (const auto& floor : groupFloors) {
        g_linesPerWrite["floor/group-commit/msg:40/threads:" + std::to_string(floor.first)] =
            floor.second->writes > 0 ? static_cast<double>(floor.second->lines) /
                                           static_cast<double>(floor.second->writes)
                                     : 0;
    }
    PrintSummary(repetitions);

    spdlog1.reset();
    spdlog2.reset();
    spdlog8.reset();
    spdlog32.reset();
    unlockedFloors.clear();
    groupFloors.clear();
    spdlogDropping.reset();
    spdlogOwn.clear();
    ownFloors.clear();
    for (auto& threads : own) {
        for (CComPtr<CLogger>& logger : threads.second) {
            logger->DirectToFile(L"NUL");
        }
    }
    // The registry keeps the loggers, and so their files, open: they let go of a file only when
    // directed elsewhere.
    for (CComPtr<CLogger>* logger : {&one, &shared, &shared8, &shared32, &pairFirst, &pairSecond,
                                     &big, &dropping, &rotated, &huge}) {
        (*logger)->DirectToFile(L"NUL");
    }
    if (CComPtr<CLogger> sample = CLogger::GetLogger(L"Bench-Z")) {
        sample->DirectToFile(L"NUL");
    }
    RemoveFolder();
    return g_failed ? 1 : 0;
}
