// What the file lock costs under contention, beside std::mutex (glibc's barging mutex): N threads
// take it around one write(2) of a 80-byte line to one O_APPEND file, as every line of one file
// does, and around nothing at all. Nanoseconds per take, all threads together, median of
// interleaved repetitions, with the machine's load.
//
//   build/release/bin/penhold_lockbench [repetitions]        default 5

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Lock.h"

namespace {

using Quillmark::Platform::GiveBackLock;
using Quillmark::Platform::kWaitForever;
using Quillmark::Platform::LockObject;
using Quillmark::Platform::TakeLock;

// Holds a lock as two callables, so Run times the file lock and std::mutex through the same call
// path; name labels the rows main prints.
struct Guard {
    const char* name;
    std::function<void()> take;
    std::function<void()> giveBack;
};

// Takes the vector by value, so sorting leaves the caller's results untouched; with an even count
// it averages the two middle values, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Nanoseconds per take, all threads together.
double Run(const Guard& guard, int threads, int64_t takes, int fd) {
    // Static, so the 80-byte line is built once and shared by every call and every worker.
    static const std::string line(80, 'x');
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    // Integer division drops any remainder, so the final division counts each * threads, the takes
    // actually made: 2000000 over 32 threads gives 62500 each.
    const int64_t each = takes / threads;
    for (int t = 0; t < threads; ++t) {
        // Captures by reference; go, guard, fd and each outlive the workers because all are joined
        // before Run returns.
        workers.emplace_back([&] {
            // Workers spin until go is set, so thread creation stays outside the timed span.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int64_t i = 0; i < each; ++i) {
                guard.take();
                // fd is -1 for the "nothing" rows, so the lock then guards no work; a failed write
                // aborts the process rather than leaving a wrong time.
                if (fd >= 0 && syscall(SYS_write, fd, line.data(), line.size()) < 0) {
                    std::abort();
                }
                guard.giveBack();
            }
        });
    }
    // The clock starts before go is released, so it covers the takes of whichever thread starts
    // first.
    const auto start = std::chrono::steady_clock::now();
    go = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // With 32 threads of 62500 takes over one second, 1e9 / 2000000 gives 500 ns per take.
    return elapsed / static_cast<double>(each * threads);
}

std::string LoadAverage() {
    char text[64] = "?\n";
    // The text stays "?\n" when /proc/loadavg cannot be opened and becomes empty when nothing can
    // be read.
    if (FILE* load = fopen("/proc/loadavg", "r")) {
        if (fgets(text, sizeof(text), load) == nullptr) {
            text[0] = '\0';
        }
        fclose(load);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument becomes 1 through atoi and std::max.
    const int repetitions = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char folder[] = "/tmp/penhold-lockbench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        perror("penhold_lockbench: cannot make a folder");
        return 1;
    }
    const std::string path = std::string(folder) + "/lines.log";
    // O_APPEND puts each write at the end of the file, whatever the other threads wrote before it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    LockObject* const lock = Quillmark::Platform::NewLock();
    std::mutex mutex;
    if (fd < 0 || lock == nullptr) {
        perror("penhold_lockbench: set-up failed");
        return 1;
    }
    const std::vector<Guard> guards = {
        {"file lock", [lock] { TakeLock(lock, kWaitForever); }, [lock] { GiveBackLock(lock); }},
        {"std::mutex", [&mutex] { mutex.lock(); }, [&mutex] { mutex.unlock(); }},
    };
    const int counts[] = {2, 8, 32};
    // [guard][threads][with a write]
    std::vector<double> results[2][3][2];
    // Repetitions outside and guards innermost interleave the two locks, so a slow spell of the
    // machine falls on both alike.
    for (int r = 0; r < repetitions; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int write = 0; write < 2; ++write) {
                for (size_t g = 0; g < guards.size(); ++g) {
                    results[g][c][write].push_back(
                        Run(guards[g], counts[c], write ? 200000 : 2000000, write ? fd : -1));
                }
                // Emptying the file after each pair of write runs keeps it from growing across
                // repetitions.
                if (write && ftruncate(fd, 0) != 0) {
                    perror("penhold_lockbench: cannot empty the file");
                }
            }
        }
    }
    printf("Median of %d interleaved run(s), ns per take, all threads together\n", repetitions);
    printf("%-12s %8s %14s %14s %8s\n", "hold", "threads", "file lock", "std::mutex", "ratio");
    // Rows with a write print first; a ratio above 1 means the file lock costs more per take than
    // std::mutex.
    for (int write = 1; write >= 0; --write) {
        for (int c = 0; c < 3; ++c) {
            const double ours = Median(results[0][c][write]);
            const double standard = Median(results[1][c][write]);
            printf("%-12s %8d %14.1f %14.1f %8.2f\n", write ? "write(2)" : "nothing", counts[c],
                   ours, standard, ours / standard);
        }
    }
    // LoadAverage keeps the newline it read, so this format adds none.
    printf("load average: %s", LoadAverage().c_str());
    Quillmark::Platform::DeleteLock(lock);
    close(fd);
    unlink(path.c_str());
    rmdir(folder);
    return 0;
}
