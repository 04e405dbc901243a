#pragma once
// What both Windows benchmarks measure with: a nanosecond clock and the median of repetitions.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace PenholdBench {

inline double Now() {
    static const double tick = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * tick;
}

// 0 for no values at all.
inline double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace PenholdBench
