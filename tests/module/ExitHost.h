#pragma once
// What the exit host's threads share with the part that keeps the process alive after the
// library's teardown, where there is one.

#include <atomic>

namespace ExitHost {

constexpr int kThreads = 4;

// Threads that have had a call refused since the library's teardown began.
extern std::atomic<int> g_refusedThreads;

}  // namespace ExitHost
