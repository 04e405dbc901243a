// What a flushed line costs: Penhold beside the physical floor (the same bytes handed to the
// kernel with one write(2) per line, the file moved aside at 10 MiB as the library does), a
// mutex with fwrite and fflush, and spdlog flushing every line (its rotating sink, 10 MiB and
// one backup, the same work), all in one process so that the ratios are taken under the same
// conditions. Each case reports its time per line, its ratio to the floor of this run and the
// heap allocations it made per line; a summary at the end puts them side by side with the
// performance bar. With repetitions, each case counts its median.
//
// Many threads on one file are set beside three ways of sharing it: one write(2) a line with no
// lock of our own (the kernel's lock on an O_APPEND file), one write(2) a line under a std::mutex
// (what the library's lock is measured against), and group commit at its cheapest: already
// formatted lines handed to whichever thread holds the mutex, which writes them all in one
// write(2), and combining, where a thread that queues its line while a write is in flight waits
// for a later write to carry it. Their counter lines_write is the batch size reached; the library
// writes one line a write, because on a machine of few cores the hand-over costs more than the
// writes saved, even when batches near 2 (see docs/performance.md).
//
//   build/release/bin/penhold_bench --benchmark_repetitions=5       as in the README
//   build/release/bin/penhold_bench --benchmark_min_time=0.01       smoke run (CI)
//
// Files go to a fresh folder under $TMPDIR (or /tmp), removed at the end. Nothing here fails on
// a time; the exit code is non-zero only when a case could not do its work.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "penhold/Penhold.h"

#ifdef PENHOLD_BENCH_SPDLOG
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#endif

// ---- Counting allocator: every global allocation of the process, the library's included

namespace {

std::atomic<uint64_t> g_allocations{0};

void* CountedAllocation(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* CountedAlignedAllocation(std::size_t size, std::align_val_t alignment) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    void* memory = nullptr;
    const std::size_t align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
    return posix_memalign(&memory, align, size == 0 ? 1 : size) == 0 ? memory : nullptr;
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
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* memory = CountedAlignedAllocation(size, alignment)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* memory = CountedAlignedAllocation(size, alignment)) {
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
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return CountedAlignedAllocation(size, alignment);
}
void operator delete(void* memory) noexcept { Release(memory); }
void operator delete[](void* memory) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { Release(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { Release(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { Release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(memory);
}

namespace {

using Quillmark::CLogger;
using SteadyClock = std::chrono::steady_clock;

constexpr size_t kKiB = 1024;
constexpr int64_t kRotationLimit = 10485760;
// Every case's logger name has this length, so all lines of one message size have one length.
constexpr size_t kNameLength = 7;
const char kMessage40[] = "Order 10432 filled: 250 @ 99.25 on XPAR.";

bool g_failed = false;
std::string g_folder;

// ---- Results, by case, for the ratios and the summary

struct Outcome {
    // Wall-clock time per line, and the CPU time of the whole process per line: on a machine
    // that other work keeps busy, the second still says what the line itself cost.
    double nsPerLine = 0;
    double cpuNsPerLine = 0;
    double allocationsPerLine = 0;
    // Group commit's batch size; 0 for the cases that write one line a write.
    double linesPerWrite = 0;
};

// The reported runs of each case, filled in by the reporter as each case ends. The median
// repetition counts: the fastest would be robust against other load slowing a run down, but with
// two threads it is the run in which they happened to overlap least, which says little about two
// threads. The most allocations seen count.
std::map<std::string, std::vector<Outcome>> g_runs;
std::map<std::string, Outcome> g_outcomes;

struct CaseInfo {
    std::string key;
    int threads = 1;
    // The cases this one is compared with; empty for none.
    std::string floorKey;
    std::string peerKey;
    // Message length in code units, for the cost per unit above the floor.
    size_t units = 0;
};

std::vector<CaseInfo> g_cases;

const Outcome* Find(const std::string& key) {
    const auto found = g_outcomes.find(key);
    return found == g_outcomes.end() ? nullptr : &found->second;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Record(const std::string& key, const Outcome& outcome) {
    std::vector<Outcome>& runs = g_runs[key];
    runs.push_back(outcome);
    std::vector<double> wall;
    std::vector<double> cpu;
    Outcome summary;
    for (const Outcome& run : runs) {
        wall.push_back(run.nsPerLine);
        cpu.push_back(run.cpuNsPerLine);
        summary.allocationsPerLine = std::max(summary.allocationsPerLine, run.allocationsPerLine);
        summary.linesPerWrite = std::max(summary.linesPerWrite, run.linesPerWrite);
    }
    summary.nsPerLine = Median(wall);
    summary.cpuNsPerLine = Median(cpu);
    g_outcomes[key] = summary;
}

double ProcessCpuNs() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Times the loop of one run on thread 0 and counts the allocations of all threads meanwhile.
class Meter {
public:
    explicit Meter(const benchmark::State& state) : m_lead(state.thread_index() == 0) {
        if (m_lead) {
            m_allocations = g_allocations.load(std::memory_order_relaxed);
            m_cpuStart = ProcessCpuNs();
            m_start = SteadyClock::now();
        }
    }

    // After the loop: sets the run's counters, the ratios against the cases already reported.
    void Finish(benchmark::State& state, const CaseInfo& info) {
        if (!m_lead) {
            return;
        }
        const double elapsed =
            std::chrono::duration<double, std::nano>(SteadyClock::now() - m_start).count();
        const double cpu = ProcessCpuNs() - m_cpuStart;
        const double allocations =
            static_cast<double>(g_allocations.load(std::memory_order_relaxed) - m_allocations);
        const double lines = static_cast<double>(state.iterations()) * state.threads();
        if (lines == 0) {
            return;
        }
        const double nsPerLine = elapsed / lines;
        state.counters["ns_line"] = nsPerLine;
        state.counters["cpu_line"] = cpu / lines;
        state.counters["allocs_line"] = allocations / lines;
        if (const Outcome* floor = Find(info.floorKey)) {
            state.counters["x_floor"] = nsPerLine / floor->nsPerLine;
            if (info.units > 0) {
                state.counters["ns_unit"] =
                    (nsPerLine - floor->nsPerLine) / static_cast<double>(info.units);
            }
        }
        if (const Outcome* peer = Find(info.peerKey)) {
            state.counters["x_spdlog"] = nsPerLine / peer->nsPerLine;
        }
    }

private:
    bool m_lead;
    uint64_t m_allocations = 0;
    double m_cpuStart = 0;
    SteadyClock::time_point m_start;
};

// Shows the runs as the chosen format does and keeps the measurements of every reported run.
class RecordingReporter : public benchmark::BenchmarkReporter {
public:
    explicit RecordingReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown)
        : m_shown(std::move(shown)) {}

    bool ReportContext(const Context& context) override { return m_shown->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            const auto ns = run.counters.find("ns_line");
            const auto cpu = run.counters.find("cpu_line");
            const auto allocations = run.counters.find("allocs_line");
            if (ns != run.counters.end() && cpu != run.counters.end() &&
                allocations != run.counters.end()) {
                Outcome outcome;
                outcome.nsPerLine = ns->second.value;
                outcome.cpuNsPerLine = cpu->second.value;
                outcome.allocationsPerLine = allocations->second.value;
                const auto batch = run.counters.find("lines_write");
                if (batch != run.counters.end()) {
                    outcome.linesPerWrite = batch->second.value;
                }
                Record(run.run_name.function_name, outcome);
            }
        }
        m_shown->ReportRuns(runs);
    }

    void Finalize() override { m_shown->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_shown;
};

void Fail(benchmark::State& state, const std::string& why) {
    g_failed = true;
    state.SkipWithError(why.c_str());
}

// ---- Text

std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string Repeat(const std::string& text, size_t length) {
    std::string result;
    while (result.size() < length) {
        result += text;
    }
    result.resize(length);
    return result;
}

std::string Name(char letter) { return std::string("Bench-") + letter; }

// The timestamp as the library writes it now (UTC+08:00), so the floor's lines have its length.
std::string TimestampNow() {
    const time_t shifted = time(nullptr) + 8 * 3600;
    tm fields;
    gmtime_r(&shifted, &fields);
    char text[64];
    snprintf(text, sizeof(text), "%d-%d-%d %02d:%02d:%02d.%03d ", fields.tm_year + 1900,
             fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, 123);
    return text;
}

std::string LineBytes(const std::string& name, const std::string& message) {
    return TimestampNow() + "WARN\t" + name + " - " + message + "\r\n";
}

std::string PathOf(const std::string& file) { return g_folder + "/" + file; }

// ---- Floor: the same bytes handed to the kernel

// Through the C library's write(), as most programs do it, or as the bare system call, which is
// what the library itself makes (write() is also a cancellation point, at a cost).
bool WriteAll(int fd, const char* bytes, size_t count, bool bare) {
    while (count > 0) {
        const ssize_t written =
            bare ? syscall(SYS_write, fd, bytes, count) : write(fd, bytes, count);
        if (written <= 0) {
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

struct WriteFloor {
    CaseInfo info;
    std::string line;
    std::string path;
    int fd = -1;
    bool bare = false;
    bool rotates = true;
    // Held around each write when set: the floor of one file under a std::mutex.
    std::mutex* lock = nullptr;
};

int OpenTruncated(const std::string& path, bool append = false) {
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (append ? O_APPEND : 0),
                0644);
}

// What the library does to the file system at 10 MiB: the one backup is removed, the full file is
// renamed onto its name, and writing goes on in a fresh file. The fresh file takes over the
// descriptor's number, so the other thread of a two-thread floor needs no lock to follow.
bool RotateFloor(const WriteFloor& floor) {
    const std::string backup = floor.path + ".bk";
    if (unlink(backup.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    if (rename(floor.path.c_str(), backup.c_str()) != 0) {
        return false;
    }
    const int fresh = OpenTruncated(floor.path, floor.lock != nullptr || floor.info.threads > 1);
    if (fresh < 0) {
        return false;
    }
    const bool moved = dup2(fresh, floor.fd) == floor.fd;
    close(fresh);
    return moved;
}

void RunWriteFloor(benchmark::State& state, WriteFloor* floor) {
    const bool lead = state.thread_index() == 0;
    if (lead) {
        // Each run starts from an empty file; the other threads wait for thread 0 at the loop.
        if (ftruncate(floor->fd, 0) != 0 || lseek(floor->fd, 0, SEEK_SET) != 0) {
            Fail(state, "cannot empty the floor file");
        }
    }
    // Thread 0 rotates once the threads together have written about the library's limit.
    const int64_t rotateAfter = kRotationLimit / state.threads();
    int64_t written = 0;
    Meter meter(state);
    for (auto _ : state) {
        std::unique_lock<std::mutex> hold;
        if (floor->lock != nullptr) {
            hold = std::unique_lock<std::mutex>(*floor->lock);
        }
        if (!WriteAll(floor->fd, floor->line.data(), floor->line.size(), floor->bare)) {
            Fail(state, "write failed");
            break;
        }
        written += static_cast<int64_t>(floor->line.size());
        if (lead && floor->rotates && written > rotateAfter) {
            written = 0;
            if (!RotateFloor(*floor)) {
                Fail(state, "cannot rotate the floor file");
                break;
            }
        }
    }
    meter.Finish(state, floor->info);
}

// Each thread its own file and descriptor, one write(2) a line, each file moved aside at 10 MiB:
// what threads writing to different files cost when nothing is shared.
struct OwnFileFloor {
    CaseInfo info;
    std::string line;
    std::vector<std::unique_ptr<WriteFloor>> files;
};

void RunOwnFileFloor(benchmark::State& state, OwnFileFloor* floor) {
    WriteFloor& own = *floor->files[static_cast<size_t>(state.thread_index())];
    if (ftruncate(own.fd, 0) != 0 || lseek(own.fd, 0, SEEK_SET) != 0) {
        Fail(state, "cannot empty the floor file");
    }
    int64_t written = 0;
    Meter meter(state);
    for (auto _ : state) {
        if (!WriteAll(own.fd, own.line.data(), own.line.size(), false)) {
            Fail(state, "write failed");
            break;
        }
        written += static_cast<int64_t>(own.line.size());
        if (written > kRotationLimit) {
            written = 0;
            if (!RotateFloor(own)) {
                Fail(state, "cannot rotate the floor file");
                break;
            }
        }
    }
    meter.Finish(state, floor->info);
}

struct StreamFloor {
    CaseInfo info;
    std::string line;
    FILE* stream = nullptr;
    std::mutex mutex;
};

void RunStreamFloor(benchmark::State& state, StreamFloor* floor) {
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> hold(floor->mutex);
        rewind(floor->stream);
        if (ftruncate(fileno(floor->stream), 0) != 0) {
            Fail(state, "cannot empty the stream file");
        }
    }
    Meter meter(state);
    for (auto _ : state) {
        std::lock_guard<std::mutex> hold(floor->mutex);
        fwrite(floor->line.data(), 1, floor->line.size(), floor->stream);
        fflush(floor->stream);
    }
    meter.Finish(state, floor->info);
}

// Group commit at its cheapest: each thread puts its formatted line on a list; whoever holds the
// mutex takes the whole list and writes it in one write(2), and each thread returns once the write
// holding its line has returned. Waiters spin briefly on their own entry, then yield: a sleeping
// waiter would cost its writer a wake-up call, dearer than the write it saves. No rotation: this
// is an upper bound for what batching could gain, not a second library.
struct GroupCommitFloor {
    struct Entry {
        std::atomic<bool> done{false};
        Entry* next = nullptr;
    };
    CaseInfo info;
    std::string line;
    int fd = -1;
    std::mutex mutex;
    std::atomic<Entry*> waiting{nullptr};
    // Under the mutex.
    std::vector<char> batch;
    uint64_t writes = 0;
    uint64_t lines = 0;
};

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Writes every waiting line in one write(2); call with the mutex held.
bool WriteWaiting(GroupCommitFloor* floor) {
    GroupCommitFloor::Entry* taken = floor->waiting.exchange(nullptr, std::memory_order_acquire);
    size_t count = 0;
    for (GroupCommitFloor::Entry* entry = taken; entry != nullptr; entry = entry->next) {
        std::memcpy(floor->batch.data() + count * floor->line.size(), floor->line.data(),
                    floor->line.size());
        ++count;
    }
    if (count == 0) {
        return true;
    }
    const bool ok = WriteAll(floor->fd, floor->batch.data(), count * floor->line.size(), true);
    floor->writes += 1;
    floor->lines += count;
    while (taken != nullptr) {
        GroupCommitFloor::Entry* const next = taken->next;
        taken->done.store(true, std::memory_order_release);
        taken = next;
    }
    return ok;
}

void RunGroupCommitFloor(benchmark::State& state, GroupCommitFloor* floor) {
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> hold(floor->mutex);
        floor->writes = 0;
        floor->lines = 0;
        if (ftruncate(floor->fd, 0) != 0) {
            Fail(state, "cannot empty the group commit file");
        }
    }
    Meter meter(state);
    for (auto _ : state) {
        GroupCommitFloor::Entry own;
        own.next = floor->waiting.load(std::memory_order_relaxed);
        while (!floor->waiting.compare_exchange_weak(own.next, &own, std::memory_order_release,
                                                     std::memory_order_relaxed)) {
        }
        for (int spins = 0; !own.done.load(std::memory_order_acquire); ++spins) {
            if (floor->mutex.try_lock()) {
                const bool ok = WriteWaiting(floor);
                floor->mutex.unlock();
                if (!ok) {
                    Fail(state, "write failed");
                }
            } else if (spins < 100) {
                CpuPause();
            } else {
                std::this_thread::yield();
            }
        }
    }
    meter.Finish(state, floor->info);
    if (state.thread_index() == 0) {
        std::lock_guard<std::mutex> hold(floor->mutex);
        if (floor->writes > 0) {
            state.counters["lines_write"] =
                static_cast<double>(floor->lines) / static_cast<double>(floor->writes);
        }
    }
}

// Group commit by combining: a thread that finds no write in flight writes at once, taking every
// line queued so far with its own; a thread that queues its line while a write is in flight does
// not compete for the file. It spins on the written-through sequence number, and only when no
// write has been in flight for `patience` pauses does it write the queue itself. The idea: on 2
// cores, while one thread is inside write(2) the other queues its line, and the next write carries
// both. No rotation, as above.
//
// What it showed on 2 cores (a KVM guest, quiet machine): the batches do form, 1.5-1.9 lines a
// write at 2, 8 and 32 threads, but every variant cost more per line than one write(2) a line
// under a std::mutex at 2 and 8 threads: 1.14-1.6x at 2, 1.3-3.0x at 8; at 32, 0.90x at best
// (patient+yield) and 2.7-3.3x for the variants that do not yield. A spinning waiter slows the
// writer's own write(2) (a 2-line write took 400 ns alone, 510-670 ns beside a spinning thread),
// and the hand-over between the two processors costs the rest. A writer that kept writing while
// lines were queued reached 1.05-1.17 lines a write, at 1.5-1.75x.
struct CombiningFloor {
    CaseInfo info;
    std::string line;
    int fd = -1;
    // Pauses a waiter lets pass with no write in flight before it writes the queue itself.
    int patience = 0;
    // Pauses spent waiting on a write in flight before a waiter yields its processor instead.
    int spinsBeforeYield = 0;
    // Pauses a writer waits for lines being queued right now, so that threads released by one
    // write together go out in the next one together.
    int gather = 0;
    std::atomic<int> arriving{0};
    std::atomic<bool> queueLock{false};
    // Under queueLock: the lines queued and not yet taken, and the sequence of the last one.
    std::vector<char> queued;
    size_t queuedBytes = 0;
    uint64_t queuedThrough = 0;
    // Under writing: the buffer being written, the counts.
    std::atomic<bool> writing{false};
    std::vector<char> taken;
    uint64_t writes = 0;
    uint64_t lines = 0;
    std::atomic<uint64_t> writtenThrough{0};
};

void LockQueue(CombiningFloor* floor) {
    while (floor->queueLock.exchange(true, std::memory_order_acquire)) {
        while (floor->queueLock.load(std::memory_order_relaxed)) {
            CpuPause();
        }
    }
}

// Writes everything queued in one write(2); call as the writer.
bool WriteQueued(CombiningFloor* floor) {
    for (int spins = 0;
         spins < floor->gather && floor->arriving.load(std::memory_order_acquire) > 0; ++spins) {
        CpuPause();
    }
    LockQueue(floor);
    floor->queued.swap(floor->taken);
    const size_t bytes = floor->queuedBytes;
    const uint64_t through = floor->queuedThrough;
    floor->queuedBytes = 0;
    floor->queueLock.store(false, std::memory_order_release);
    bool ok = true;
    if (bytes > 0) {
        ok = WriteAll(floor->fd, floor->taken.data(), bytes, true);
        floor->writes += 1;
        floor->lines += bytes / floor->line.size();
    }
    floor->writtenThrough.store(through, std::memory_order_release);
    return ok;
}

void RunCombiningFloor(benchmark::State& state, CombiningFloor* floor) {
    if (state.thread_index() == 0) {
        while (floor->writing.exchange(true, std::memory_order_acquire)) {
        }
        floor->writes = 0;
        floor->lines = 0;
        if (ftruncate(floor->fd, 0) != 0) {
            Fail(state, "cannot empty the combining file");
        }
        floor->writing.store(false, std::memory_order_release);
    }
    const size_t length = floor->line.size();
    uint64_t queuedInFlight = 0;
    Meter meter(state);
    for (auto _ : state) {
        floor->arriving.fetch_add(1, std::memory_order_relaxed);
        LockQueue(floor);
        floor->arriving.fetch_sub(1, std::memory_order_relaxed);
        std::memcpy(floor->queued.data() + floor->queuedBytes, floor->line.data(), length);
        floor->queuedBytes += length;
        const uint64_t mine = ++floor->queuedThrough;
        floor->queueLock.store(false, std::memory_order_release);
        // Whoever finds no write in flight writes now: one thread alone never waits.
        const bool inFlight = floor->writing.load(std::memory_order_relaxed);
        queuedInFlight += inFlight ? 1 : 0;
        int idle = inFlight ? 0 : floor->patience;
        int busy = 0;
        while (floor->writtenThrough.load(std::memory_order_acquire) < mine) {
            if (floor->writing.load(std::memory_order_relaxed)) {
                idle = 0;
                if (busy < floor->spinsBeforeYield) {
                    ++busy;
                    CpuPause();
                } else {
                    std::this_thread::yield();
                }
            } else if (idle < floor->patience) {
                ++idle;
                CpuPause();
            } else if (!floor->writing.exchange(true, std::memory_order_acquire)) {
                const bool ok = WriteQueued(floor);
                floor->writing.store(false, std::memory_order_release);
                if (!ok) {
                    Fail(state, "write failed");
                    break;
                }
            }
        }
    }
    meter.Finish(state, floor->info);
    // The share of lines queued while a write was in flight: how often the threads overlapped.
    state.counters["in_flight"] = benchmark::Counter(
        static_cast<double>(queuedInFlight) /
            static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)),
        benchmark::Counter::kAvgThreads);
    if (state.thread_index() != 0) {
        return;
    }
    // Every thread has seen its line written before the loop ended: each line once, none lost.
    struct stat status;
    const uint64_t expected = static_cast<uint64_t>(state.iterations()) * state.threads();
    if (floor->lines != expected || fstat(floor->fd, &status) != 0 ||
        static_cast<uint64_t>(status.st_size) != expected * length) {
        Fail(state, "the combining file does not hold every line once");
    }
    if (floor->writes > 0) {
        state.counters["lines_write"] =
            static_cast<double>(floor->lines) / static_cast<double>(floor->writes);
    }
}

// ---- Penhold

struct PenholdCase {
    CaseInfo info;
    // Thread i writes through loggers[i % size].
    std::vector<CComPtr<CLogger>> loggers;
    std::u16string message;
    int level = Quillmark::Level::Warn;
    // Checked after the run: the backup that a rotation leaves.
    std::string mustRotatePath;
};

size_t FirstLineLength(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return 0;
    }
    size_t length = 0;
    int c = 0;
    while ((c = fgetc(file)) != EOF) {
        ++length;
        if (c == '\n') {
            break;
        }
    }
    fclose(file);
    return length;
}

void RunPenhold(benchmark::State& state, PenholdCase* run) {
    CLogger* const logger =
        run->loggers[static_cast<size_t>(state.thread_index()) % run->loggers.size()];
    const char16_t* const message = run->message.c_str();
    const int level = run->level;
    Meter meter(state);
    for (auto _ : state) {
        if (logger->WriteLogLine(message, level) != 1) {
            Fail(state, "WriteLogLine returned 0");
            break;
        }
    }
    meter.Finish(state, run->info);
    if (state.thread_index() != 0) {
        return;
    }
    struct stat status;
    if (!run->mustRotatePath.empty() && stat(run->mustRotatePath.c_str(), &status) != 0) {
        Fail(state, "the run did not rotate its file");
    }
}

// ---- spdlog, the peer

#ifdef PENHOLD_BENCH_SPDLOG
struct SpdlogCase {
    CaseInfo info;
    std::string path;
    std::shared_ptr<spdlog::logger> logger;
    // When set, thread i writes through its own logger and file.
    std::vector<std::shared_ptr<spdlog::logger>> perThread;
    std::string message;
    spdlog::level::level_enum level = spdlog::level::warn;
};

void RunSpdlog(benchmark::State& state, SpdlogCase* run) {
    spdlog::logger& logger = run->perThread.empty()
                                 ? *run->logger
                                 : *run->perThread[static_cast<size_t>(state.thread_index())];
    const spdlog::string_view_t message(run->message.data(), run->message.size());
    Meter meter(state);
    const spdlog::level::level_enum level = run->level;
    for (auto _ : state) {
        logger.log(level, message);
    }
    meter.Finish(state, run->info);
}
#endif

// ---- Set-up, summary, clean-up

bool MakeFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/penhold-bench-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) {
        return false;
    }
    g_folder = pattern;
    return true;
}

void RemoveFolder() {
    if (DIR* dir = opendir(g_folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                unlink(PathOf(name).c_str());
            }
        }
        closedir(dir);
    }
    rmdir(g_folder.c_str());
}

std::string FileSystemOf(const std::string& path) {
    // The mount whose point is the longest prefix of the path.
    FILE* mounts = fopen("/proc/self/mounts", "r");
    if (mounts == nullptr) {
        return "unknown";
    }
    std::string best = "unknown";
    size_t bestLength = 0;
    char device[512];
    char point[512];
    char type[64];
    while (fscanf(mounts, "%511s %511s %63s %*[^\n]", device, point, type) == 3) {
        const size_t length = strlen(point);
        const bool under = path.compare(0, length, point) == 0 &&
                           (length == 1 || path.size() == length || path[length] == '/');
        if (under && length >= bestLength) {
            best = type;
            bestLength = length;
        }
    }
    fclose(mounts);
    return best;
}

const double kNotMeasured = std::numeric_limits<double>::quiet_NaN();

std::string Verdict(bool ok) { return ok ? "ok" : "OVER"; }

void PrintSummary(FILE* out) {
    size_t repetitions = 0;
    for (const auto& entry : g_runs) {
        repetitions = std::max(repetitions, entry.second.size());
    }
    fprintf(out,
            "\nPer line, median of %zu run(s) of each case; ratios to cases of this process\n"
            "(files in %s, %s; %u CPUs)\n",
            repetitions, g_folder.c_str(), FileSystemOf(g_folder).c_str(),
            std::thread::hardware_concurrency());
    fprintf(out, "%-46s %7s %9s %7s %8s %9s %7s %8s %7s\n", "case", "threads", "ns/line", "x floor",
            "x spdlog", "cpu ns", "x floor", "allocs", "ns/unit");
    for (const CaseInfo& info : g_cases) {
        const Outcome* outcome = Find(info.key);
        if (outcome == nullptr) {
            continue;
        }
        const Outcome* floor = Find(info.floorKey);
        const Outcome* peer = Find(info.peerKey);
        char ratio[32] = "-";
        char cpuRatio[32] = "-";
        char peerRatio[32] = "-";
        char perUnit[32] = "-";
        if (floor != nullptr) {
            snprintf(ratio, sizeof(ratio), "%.2f", outcome->nsPerLine / floor->nsPerLine);
            snprintf(cpuRatio, sizeof(cpuRatio), "%.2f",
                     outcome->cpuNsPerLine / floor->cpuNsPerLine);
            if (info.units > 0) {
                snprintf(perUnit, sizeof(perUnit), "%.3f",
                         (outcome->nsPerLine - floor->nsPerLine) / static_cast<double>(info.units));
            }
        }
        if (peer != nullptr) {
            snprintf(peerRatio, sizeof(peerRatio), "%.2f", outcome->nsPerLine / peer->nsPerLine);
        }
        fprintf(out, "%-46s %7d %9.1f %7s %8s %9.1f %7s %8.3f %7s\n", info.key.c_str(),
                info.threads, outcome->nsPerLine, ratio, peerRatio, outcome->cpuNsPerLine, cpuRatio,
                outcome->allocationsPerLine, perUnit);
    }
    double load = 0;
    if (getloadavg(&load, 1) == 1 && load > std::thread::hardware_concurrency()) {
        fprintf(out,
                "Load average %.1f on %u CPUs: other work shared the machine; the wall-clock "
                "figures suffer most.\n",
                load, std::thread::hardware_concurrency());
    }

    // The bar, as information: a slow machine is not a failure.
    fprintf(out, "\nBar (information only: short runs and a busy machine move these):\n");
    auto ratio = [](const std::string& key, const std::string& reference) -> double {
        const Outcome* a = Find(key);
        const Outcome* b = Find(reference);
        return a != nullptr && b != nullptr ? a->nsPerLine / b->nsPerLine : kNotMeasured;
    };
    auto say = [out](const char* what, double value, double limit, bool strict) {
        if (std::isnan(value)) {
            fprintf(out, "  %-52s (not measured)\n", what);
            return;
        }
        if (std::isnan(limit)) {
            fprintf(out, "  %-52s %7.3f\n", what, value);
            return;
        }
        const bool ok = strict ? value < limit : value <= limit;
        fprintf(out, "  %-52s %7.3f %s %-5.2f %s\n", what, value, strict ? "< " : "<=", limit,
                Verdict(ok).c_str());
    };
    say("one file, 1 thread: x write(2) floor", ratio("penhold/msg:40", "floor/write/msg:40"), 1.25,
        false);
    say("one file, 1 thread: x spdlog", ratio("penhold/msg:40", "spdlog/msg:40"), 0.8, false);
    const Outcome* line = Find("penhold/msg:40");
    const Outcome* peer = Find("spdlog/msg:40");
    say("  the same in CPU time",
        line != nullptr && peer != nullptr ? line->cpuNsPerLine / peer->cpuNsPerLine : kNotMeasured,
        0.8, false);
    for (const char* threads : {"2", "8", "32"}) {
        const std::string suffix = std::string("/msg:40/threads:") + threads;
        const std::string count = threads;
        // At 32 threads for information only: the bar names 2 and 8.
        const double limit = count == "2" ? 1.0 : count == "8" ? 0.8 : kNotMeasured;
        say(("one file, " + count + " threads: x locked floor").c_str(),
            ratio("penhold" + suffix, "floor/fwrite+fflush+mutex" + suffix), limit, false);
        // The same writes under a std::mutex: whether the library's lock costs more.
        say(("one file, " + count + " threads: x write(2)+std::mutex").c_str(),
            ratio("penhold" + suffix, "floor/write+mutex" + suffix), 1.0, false);
        const Outcome* batched = Find("floor/group-commit+mutex" + suffix);
        say(("group commit at best, " + count + " threads: x write(2)+std::mutex").c_str(),
            ratio("floor/group-commit+mutex" + suffix, "floor/write+mutex" + suffix), 0.8, false);
        say(("group commit at best, " + count + " threads: lines per write").c_str(),
            batched != nullptr ? batched->linesPerWrite : kNotMeasured, kNotMeasured, false);
        for (const char* variant : {"eager", "patient", "patient+yield", "eager+gather"}) {
            const std::string key = std::string("floor/group-commit+combining/") + variant + suffix;
            const Outcome* combined = Find(key);
            say(("combining " + std::string(variant) + ", " + count + " threads: x write+mutex")
                    .c_str(),
                ratio(key, "floor/write+mutex" + suffix), 0.8, false);
            say("  lines per write", combined != nullptr ? combined->linesPerWrite : kNotMeasured,
                kNotMeasured, false);
        }
        if (count != "32") {
            say(("own files, " + count + " threads: x own-file floor").c_str(),
                ratio("penhold/own-file" + suffix, "floor/own-file/write" + suffix), 1.25, false);
        }
    }
    for (const char* suffix : {"", "/threads:2", "/threads:8"}) {
        const std::string key = std::string("penhold/dropped") + suffix;
        const Outcome* dropped = Find(key);
        say(("dropped" + std::string(suffix) + ": ns").c_str(),
            dropped != nullptr ? dropped->nsPerLine : kNotMeasured, 3, false);
        say(("dropped" + std::string(suffix) + ": x spdlog").c_str(),
            ratio(key, std::string("spdlog/dropped") + suffix), 1.0, false);
    }
    double allocations = kNotMeasured;
    for (const CaseInfo& info : g_cases) {
        const Outcome* outcome = Find(info.key);
        if (info.key.compare(0, 8, "penhold/") == 0 &&
            info.key.find("64KiB") == std::string::npos && outcome != nullptr) {
            allocations = std::isnan(allocations)
                              ? outcome->allocationsPerLine
                              : std::max(allocations, outcome->allocationsPerLine);
        }
    }
    say("allocations per line, messages and names <= 1 KiB", allocations, 0, false);
    const Outcome* big = Find("penhold/msg:64KiB");
    const Outcome* bigFloor = Find("floor/write/msg:64KiB");
    say("64 KiB message: ns per code unit above its floor",
        big != nullptr && bigFloor != nullptr ? (big->nsPerLine - bigFloor->nsPerLine) / 65536.0
                                              : kNotMeasured,
        1.0, false);
}

// The output format asked for on the command line, read before the library consumes its flags.
std::string RequestedFormat(int argc, char** argv) {
    const char kFlag[] = "--benchmark_format=";
    std::string format = "console";
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], kFlag, sizeof(kFlag) - 1) == 0) {
            format = argv[i] + sizeof(kFlag) - 1;
        }
    }
    return format;
}

std::unique_ptr<benchmark::BenchmarkReporter> ReporterFor(const std::string& format) {
    if (format == "json") {
        return std::make_unique<benchmark::JSONReporter>();
    }
    return std::make_unique<benchmark::ConsoleReporter>(
        isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                              : benchmark::ConsoleReporter::OO_Tabular);
}

CaseInfo MakeCase(const std::string& key, int threads, const std::string& floorKey = std::string(),
                  const std::string& peerKey = std::string(), size_t units = 0) {
    CaseInfo info;
    info.key = key;
    info.threads = threads;
    info.floorKey = floorKey;
    info.peerKey = peerKey;
    info.units = units;
    g_cases.push_back(info);
    return info;
}

CComPtr<CLogger> LoggerAt(const std::string& name, const std::string& file) {
    CComPtr<CLogger> logger = CLogger::GetLogger(Widen(name).c_str());
    if (logger) {
        logger->DirectToFile(Widen(PathOf(file)).c_str());
    }
    return logger;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string format = RequestedFormat(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (!MakeFolder()) {
        perror("penhold_bench: cannot make a temporary folder");
        return 1;
    }
    // A host has threads; the C library takes shortcuts in a process that never had a second one,
    // and that would flatter whichever cases ran before the first two-thread case.
    std::thread([] {}).join();
    {
        // A zero in the allocation column means something only if the library's own allocations
        // reach the counting operator new: making a logger allocates.
        const uint64_t before = g_allocations.load();
        const CComPtr<CLogger> probe =
            CLogger::GetLogger(PENHOLD_TEXT("Bench-allocation-probe, long enough"));
        if (!probe || g_allocations.load() == before) {
            fprintf(stderr, "penhold_bench: the library's allocations are not counted\n");
            g_failed = true;
        }
    }

    const std::string message40 = kMessage40;
    const std::string message1K = Repeat(message40 + " ", kKiB);
    const std::string message64K = Repeat(message40 + " ", 64 * kKiB);
    const std::string name1K = Repeat("Desk-", kKiB);

    // Floors first: later cases are compared with them.
    std::vector<std::unique_ptr<WriteFloor>> writeFloors;
    auto addWriteFloor = [&](const std::string& key, int threads, const std::string& message,
                             bool bare = false, bool rotates = true, std::mutex* lock = nullptr) {
        auto floor = std::make_unique<WriteFloor>();
        floor->info = MakeCase(key, threads, bare || !rotates ? "floor/write/msg:40" : "");
        floor->bare = bare;
        floor->rotates = rotates;
        floor->lock = lock;
        floor->line = LineBytes(Name('A'), message);
        floor->path = PathOf("floor-" + std::to_string(writeFloors.size()) + ".log");
        floor->fd = OpenTruncated(floor->path, lock != nullptr || threads > 1);
        if (floor->fd < 0) {
            perror("penhold_bench: cannot open a floor file");
            g_failed = true;
            return;
        }
        benchmark::RegisterBenchmark(key.c_str(), RunWriteFloor, floor.get())
            ->Threads(threads)
            ->UseRealTime();
        writeFloors.push_back(std::move(floor));
    };
    addWriteFloor("floor/write/msg:40", 1, message40);
    // Unlocked, on an O_APPEND descriptor: the kernel's own lock on the file.
    addWriteFloor("floor/write/msg:40/threads:2", 2, message40);
    addWriteFloor("floor/write/msg:40/threads:8", 8, message40);
    addWriteFloor("floor/write/msg:40/threads:32", 32, message40);
    addWriteFloor("floor/write/msg:1KiB", 1, message1K);
    addWriteFloor("floor/write/msg:64KiB", 1, message64K);
    // Beside the reference: the bare system call, and a file that never rotates (what the moves
    // and fresh files cost per 10 MiB).
    addWriteFloor("floor/syscall/msg:40", 1, message40, true);
    addWriteFloor("floor/write/msg:40/no-rotation", 1, message40, false, false);

    // One write(2) a line under a std::mutex: the library's work with the standard lock.
    std::vector<std::unique_ptr<std::mutex>> floorMutexes;
    for (const int threads : {2, 8, 32}) {
        floorMutexes.push_back(std::make_unique<std::mutex>());
        addWriteFloor("floor/write+mutex/msg:40/threads:" + std::to_string(threads), threads,
                      message40, false, true, floorMutexes.back().get());
    }
    std::vector<std::unique_ptr<GroupCommitFloor>> groupFloors;
    for (const int threads : {2, 8, 32}) {
        auto floor = std::make_unique<GroupCommitFloor>();
        const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
        floor->info =
            MakeCase("floor/group-commit+mutex" + suffix, threads, "floor/write+mutex" + suffix);
        floor->line = LineBytes(Name('A'), message40);
        floor->batch.resize(static_cast<size_t>(threads) * floor->line.size());
        floor->fd = OpenTruncated(PathOf("group-" + std::to_string(threads) + ".log"), true);
        if (floor->fd < 0) {
            perror("penhold_bench: cannot open a floor file");
            g_failed = true;
            continue;
        }
        benchmark::RegisterBenchmark(floor->info.key.c_str(), RunGroupCommitFloor, floor.get())
            ->Threads(threads)
            ->UseRealTime();
        groupFloors.push_back(std::move(floor));
    }
    // Combining, with a waiter's patience (pauses with no write in flight before it writes the
    // queue itself) and its spin on a write in flight before it yields.
    std::vector<std::unique_ptr<CombiningFloor>> combiningFloors;
    const struct {
        const char* name;
        int patience;
        int spinsBeforeYield;
        int gather;
    } kCombining[] = {{"eager", 0, 2000, 0},
                      {"patient", 40, 2000, 0},
                      {"patient+yield", 40, 20, 0},
                      {"eager+gather", 0, 2000, 40}};
    for (const auto& variant : kCombining) {
        for (const int threads : {2, 8, 32}) {
            auto floor = std::make_unique<CombiningFloor>();
            const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
            floor->info =
                MakeCase("floor/group-commit+combining/" + std::string(variant.name) + suffix,
                         threads, "floor/write+mutex" + suffix);
            floor->patience = variant.patience;
            floor->spinsBeforeYield = variant.spinsBeforeYield;
            floor->gather = variant.gather;
            floor->line = LineBytes(Name('A'), message40);
            floor->queued.resize(static_cast<size_t>(threads) * floor->line.size());
            floor->taken.resize(floor->queued.size());
            floor->fd = OpenTruncated(
                PathOf("combining-" + std::to_string(combiningFloors.size()) + ".log"), true);
            if (floor->fd < 0) {
                perror("penhold_bench: cannot open a floor file");
                g_failed = true;
                continue;
            }
            benchmark::RegisterBenchmark(floor->info.key.c_str(), RunCombiningFloor, floor.get())
                ->Threads(threads)
                ->UseRealTime();
            combiningFloors.push_back(std::move(floor));
        }
    }

    // Each thread its own file: the floor of loggers on different files.
    std::vector<std::unique_ptr<OwnFileFloor>> ownFileFloors;
    for (const int threads : {2, 8}) {
        auto floor = std::make_unique<OwnFileFloor>();
        floor->info =
            MakeCase("floor/own-file/write/msg:40/threads:" + std::to_string(threads), threads);
        for (int t = 0; t < threads; ++t) {
            auto file = std::make_unique<WriteFloor>();
            file->line = LineBytes(Name('A'), message40);
            file->path =
                PathOf("own-floor-" + std::to_string(threads) + "-" + std::to_string(t) + ".log");
            file->fd = OpenTruncated(file->path);
            if (file->fd < 0) {
                perror("penhold_bench: cannot open a floor file");
                g_failed = true;
            }
            floor->files.push_back(std::move(file));
        }
        benchmark::RegisterBenchmark(floor->info.key.c_str(), RunOwnFileFloor, floor.get())
            ->Threads(threads)
            ->UseRealTime();
        ownFileFloors.push_back(std::move(floor));
    }

    // The locked floor: one file, fwrite and fflush under a mutex, at 1, 2 and 8 threads.
    std::vector<std::unique_ptr<StreamFloor>> streamFloors;
    for (const int threads : {1, 2, 8, 32}) {
        auto floor = std::make_unique<StreamFloor>();
        const std::string key =
            "floor/fwrite+fflush+mutex/msg:40" +
            (threads == 1 ? std::string() : "/threads:" + std::to_string(threads));
        floor->info = MakeCase(key, threads, threads == 1 ? "floor/write/msg:40" : "");
        floor->line = LineBytes(Name('A'), message40);
        floor->stream = fopen(PathOf("stream-" + std::to_string(threads) + ".log").c_str(), "wbe");
        if (floor->stream == nullptr) {
            g_failed = true;
            continue;
        }
        benchmark::RegisterBenchmark(key.c_str(), RunStreamFloor, floor.get())
            ->Threads(threads)
            ->UseRealTime();
        streamFloors.push_back(std::move(floor));
    }

#ifdef PENHOLD_BENCH_SPDLOG
    std::vector<std::unique_ptr<SpdlogCase>> spdlogCases;
    // The same work as the library's: a file moved aside at 10 MiB to one backup, flushed on every
    // line.
    auto newSpdlog = [&](const std::string& file) {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            PathOf(file), static_cast<size_t>(kRotationLimit), 1);
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%d %H:%M:%S.%e %l\t%n - %v", spdlog::pattern_time_type::local, "\r\n"));
        auto logger = std::make_shared<spdlog::logger>(Name('S'), sink);
        logger->set_level(spdlog::level::trace);
        logger->flush_on(spdlog::level::trace);
        return logger;
    };
    auto addSpdlog = [&](const std::string& key, int threads, const std::string& floorKey,
                         bool ownFiles = false, bool dropped = false) {
        auto run = std::make_unique<SpdlogCase>();
        run->info = MakeCase(key, threads, floorKey);
        const std::string file = "spdlog-" + std::to_string(spdlogCases.size());
        if (ownFiles) {
            for (int t = 0; t < threads; ++t) {
                run->perThread.push_back(newSpdlog(file + "-" + std::to_string(t) + ".log"));
            }
        } else {
            run->logger = newSpdlog(file + ".log");
        }
        if (dropped) {
            run->logger->set_level(spdlog::level::err);
        }
        run->message = message40;
        benchmark::RegisterBenchmark(key.c_str(), RunSpdlog, run.get())
            ->Threads(threads)
            ->UseRealTime();
        spdlogCases.push_back(std::move(run));
    };
    addSpdlog("spdlog/msg:40", 1, "floor/write/msg:40");
    addSpdlog("spdlog/msg:40/threads:2", 2, "floor/fwrite+fflush+mutex/msg:40/threads:2");
    addSpdlog("spdlog/msg:40/threads:8", 8, "floor/fwrite+fflush+mutex/msg:40/threads:8");
    addSpdlog("spdlog/msg:40/threads:32", 32, "floor/fwrite+fflush+mutex/msg:40/threads:32");
    addSpdlog("spdlog/own-file/msg:40/threads:2", 2, "floor/own-file/write/msg:40/threads:2", true);
    addSpdlog("spdlog/own-file/msg:40/threads:8", 8, "floor/own-file/write/msg:40/threads:8", true);
    addSpdlog("spdlog/dropped", 1, "", false, true);
    addSpdlog("spdlog/dropped/threads:2", 2, "", false, true);
    addSpdlog("spdlog/dropped/threads:8", 8, "", false, true);
#endif

    std::vector<std::unique_ptr<PenholdCase>> penholdCases;
    auto addPenhold = [&](const CaseInfo& info, std::vector<CComPtr<CLogger>> loggers,
                          const std::string& message, int64_t lines = 0) -> PenholdCase* {
        for (const CComPtr<CLogger>& logger : loggers) {
            if (!logger) {
                fprintf(stderr, "penhold_bench: no logger for %s\n", info.key.c_str());
                g_failed = true;
                return nullptr;
            }
        }
        auto run = std::make_unique<PenholdCase>();
        run->info = info;
        run->loggers = std::move(loggers);
        run->message = Widen(message);
        benchmark::internal::Benchmark* registered =
            benchmark::RegisterBenchmark(info.key.c_str(), RunPenhold, run.get())
                ->Threads(info.threads)
                ->UseRealTime();
        if (lines > 0) {
            registered->Iterations(lines);
        }
        penholdCases.push_back(std::move(run));
        return penholdCases.back().get();
    };

    if (PenholdCase* run =
            addPenhold(MakeCase("penhold/msg:40", 1, "floor/write/msg:40", "spdlog/msg:40"),
                       {LoggerAt(Name('B'), "penhold-1.log")}, message40)) {
        // The floor is only a floor if it writes the library's bytes: compare one line.
        run->loggers[0]->WriteLogLine(run->message.c_str(), Quillmark::Level::Warn);
        if (FirstLineLength(PathOf("penhold-1.log")) != LineBytes(Name('B'), message40).size()) {
            fprintf(stderr, "penhold_bench: the library's line is not as long as the floor's\n");
            g_failed = true;
        }
    }
    addPenhold(MakeCase("penhold/msg:40/threads:2", 2, "floor/fwrite+fflush+mutex/msg:40/threads:2",
                        "spdlog/msg:40/threads:2"),
               {LoggerAt(Name('C'), "penhold-2.log")}, message40);
    addPenhold(MakeCase("penhold/msg:40/threads:8", 8, "floor/fwrite+fflush+mutex/msg:40/threads:8",
                        "spdlog/msg:40/threads:8"),
               {LoggerAt(Name('K'), "penhold-9.log")}, message40);
    addPenhold(MakeCase("penhold/msg:40/threads:32", 32,
                        "floor/fwrite+fflush+mutex/msg:40/threads:32", "spdlog/msg:40/threads:32"),
               {LoggerAt(Name('M'), "penhold-10.log")}, message40);
    addPenhold(MakeCase("penhold/two-loggers-one-file/msg:40/threads:2", 2,
                        "floor/fwrite+fflush+mutex/msg:40/threads:2", "spdlog/msg:40/threads:2"),
               {LoggerAt(Name('D'), "penhold-3.log"), LoggerAt(Name('E'), "penhold-3.log")},
               message40);
    // Each thread its own logger and file.
    for (const int threads : {2, 8}) {
        std::vector<CComPtr<CLogger>> loggers;
        for (int t = 0; t < threads; ++t) {
            // Seven characters, as every name here: "Bench" and two of the case's own.
            const std::string name = std::string("Bench") + static_cast<char>('a' + threads) +
                                     static_cast<char>('0' + t);
            loggers.push_back(LoggerAt(
                name, "penhold-own-" + std::to_string(threads) + "-" + std::to_string(t) + ".log"));
        }
        const std::string suffix = "/msg:40/threads:" + std::to_string(threads);
        addPenhold(MakeCase("penhold/own-file" + suffix, threads, "floor/own-file/write" + suffix,
                            "spdlog/own-file" + suffix),
                   loggers, message40);
    }
    addPenhold(MakeCase("penhold/msg:1KiB", 1, "floor/write/msg:1KiB", "", kKiB),
               {LoggerAt(Name('F'), "penhold-4.log")}, message1K);
    addPenhold(MakeCase("penhold/msg:64KiB", 1, "floor/write/msg:64KiB", "", 64 * kKiB),
               {LoggerAt(Name('G'), "penhold-5.log")}, message64K);
    addPenhold(MakeCase("penhold/name:1KiB/msg:1KiB", 1), {LoggerAt(name1K, "penhold-6.log")},
               message1K);
    {
        // Long enough to rotate twice, whatever the minimum time asked for.
        const int64_t lineBytes = static_cast<int64_t>(LineBytes(Name('H'), message1K).size());
        if (PenholdCase* run = addPenhold(MakeCase("penhold/rotating/msg:1KiB", 1),
                                          {LoggerAt(Name('H'), "penhold-7.log")}, message1K,
                                          5 * kRotationLimit / (2 * lineBytes))) {
            run->mustRotatePath = PathOf("penhold-7.log.logbk");
        }
    }
    // Below the threshold, one logger on every thread.
    for (const int threads : {1, 2, 8}) {
        const std::string suffix = threads == 1 ? "" : "/threads:" + std::to_string(threads);
        if (PenholdCase* run = addPenhold(
                MakeCase("penhold/dropped" + suffix, threads, "", "spdlog/dropped" + suffix),
                {LoggerAt(Name('J'), "penhold-8.log")}, message40)) {
            run->loggers[0]->SetLogLevel(Quillmark::Level::Error);
        }
    }

    RecordingReporter reporter(ReporterFor(format));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintSummary(format == "console" ? stdout : stderr);

#ifdef PENHOLD_BENCH_SPDLOG
    spdlogCases.clear();
#endif
    for (const auto& floor : streamFloors) {
        fclose(floor->stream);
    }
    for (const auto& floor : groupFloors) {
        close(floor->fd);
    }
    for (const auto& floor : writeFloors) {
        close(floor->fd);
    }
    for (const auto& floor : ownFileFloors) {
        for (const auto& file : floor->files) {
            close(file->fd);
        }
    }
    RemoveFolder();
    return g_failed ? 1 : 0;
}
