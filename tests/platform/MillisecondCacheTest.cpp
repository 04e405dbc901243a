// A reused reading must give the same millisecond as reading the clock would have, for every
// counter rate at or above the one the cache is told of.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/MillisecondCache.h"

namespace {

using Quillmark::Platform::MillisecondCache;

constexpr uint32_t kCounterPerTick = 50;
constexpr uint32_t kMarginTicks = 20;
constexpr uint64_t kTicksPerMillisecond = 10000;
// Some time in 2026, on a millisecond boundary.
constexpr uint64_t kStart = 134432064000000000ull;

TEST(MillisecondCacheTest, ReusesAReadingOnlyWhereItsMillisecondMustLast) {
    struct Case {
        const char* what;
        uint64_t readingTicks;  // where in its millisecond the clock was read
        uint64_t counterSteps;  // since the counter before that reading
        bool reused;
    };
    // The clock was read within one counter step. Reuse begins a margin's worth of steps later
    // and ends where the rest of the millisecond, less the margin, may have passed.
    const uint64_t margin = kMarginTicks * kCounterPerTick;
    const uint64_t readTime = 1;
    const Case cases[] = {
        {"at once", kStart, 0, false},
        {"within the margin after it", kStart, readTime + margin - 1, false},
        {"past that margin", kStart, readTime + margin, true},
        {"last step of a whole millisecond", kStart,
         (kTicksPerMillisecond - kMarginTicks) * kCounterPerTick - 1, true},
        {"a whole millisecond spent", kStart,
         (kTicksPerMillisecond - kMarginTicks) * kCounterPerTick, false},
        {"late in the millisecond", kStart + 9000, (1000 - kMarginTicks) * kCounterPerTick - 1,
         true},
        {"late, the rest spent", kStart + 9000, (1000 - kMarginTicks) * kCounterPerTick, false},
        {"within the margin before the next", kStart + kTicksPerMillisecond - kMarginTicks,
         readTime + margin, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MillisecondCache cache(kCounterPerTick, kMarginTicks);
        const uint64_t before = 1000000;
        cache.Remember(before, c.readingTicks, before + readTime);
        uint64_t found = 0;
        EXPECT_EQ(cache.Find(before + c.counterSteps, &found), c.reused);
        if (c.reused) {
            EXPECT_EQ(found, c.readingTicks);
        }
    }
}

TEST(MillisecondCacheTest, NothingToReuseBeforeAReadingOrFromAnEarlierCounter) {
    MillisecondCache cache(kCounterPerTick, kMarginTicks);
    uint64_t found = 0;
    EXPECT_FALSE(cache.Find(0, &found));
    EXPECT_FALSE(cache.Find(123456, &found));
    cache.Remember(5000000, kStart, 5000010);
    // A counter from before the reading, another processor's perhaps: the clock may not yet have
    // shown that reading there.
    EXPECT_FALSE(cache.Find(4999999, &found));
    EXPECT_FALSE(cache.Find(5000005, &found));
    EXPECT_TRUE(cache.Find(5000010 + kMarginTicks * kCounterPerTick, &found));
}

// A clock that is exact and a counter that runs at `rate` steps per tick: read through the cache
// at uneven intervals, every millisecond shown is the true one.
void ExpectTrueMilliseconds(uint64_t rate, uint64_t firstStep) {
    MillisecondCache cache(kCounterPerTick, kMarginTicks);
    uint64_t counter = 777;
    uint64_t step = firstStep;
    int reused = 0;
    for (int line = 0; line < 200000; ++line) {
        const uint64_t trueTicks = kStart + 3 + counter / rate;
        uint64_t ticks = 0;
        if (cache.Find(counter, &ticks)) {
            ++reused;
        } else {
            ticks = trueTicks;
            cache.Remember(counter, ticks, counter);
        }
        ASSERT_EQ(ticks / kTicksPerMillisecond, trueTicks / kTicksPerMillisecond)
            << "line " << line << " at rate " << rate;
        counter += step;
        step = step * 7 % 4093 + 1;  // 1 to 4093 steps, in no order
    }
    // Readings are reused, or the cache would not be worth having.
    EXPECT_GT(reused, 100000) << "rate " << rate;
}

TEST(MillisecondCacheTest, ShowsTheTrueMillisecondAtEveryCounterRate) {
    // The slowest rate the cache allows for, and 2.6 GHz and 5 GHz counters.
    for (const uint64_t rate : {uint64_t{50}, uint64_t{260}, uint64_t{500}}) {
        ExpectTrueMilliseconds(rate, 3);
    }
}

// Readers and writers at once (ThreadSanitizer checks the sequence word): whatever reading a
// thread finds, written by whichever thread, shows its own true millisecond.
TEST(MillisecondCacheTest, ThreadsShareItWithoutTornOrForeignReadings) {
    MillisecondCache cache(kCounterPerTick, kMarginTicks);
    std::atomic<uint64_t> counter{1};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                // One counter for all threads at the slowest rate: the true time is counter / 50.
                const uint64_t now = counter.fetch_add(37);
                const uint64_t trueTicks = kStart + now / kCounterPerTick;
                uint64_t ticks = 0;
                if (!cache.Find(now, &ticks)) {
                    ticks = trueTicks;
                    cache.Remember(now, ticks, now);
                }
                if (ticks / kTicksPerMillisecond != trueTicks / kTicksPerMillisecond) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
