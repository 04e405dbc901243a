#pragma once
// A call that hangs cannot be reported from the thread that hangs: a test that waits for one gives
// it a deadline and ends the process, saying what did not come back.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace PenholdTest {

template <class Result>
Result WithinDeadline(std::future<Result>& pending, const char* what) {
    if (pending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "no answer within 60 s: %s\n", what);
        std::_Exit(3);
    }
    return pending.get();
}

}  // namespace PenholdTest
