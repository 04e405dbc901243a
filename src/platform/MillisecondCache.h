#pragma once
// Lets one reading of a precise clock stand for later ones while a steady counter proves that the
// clock cannot have left the reading's millisecond, the smallest unit a log line shows. So the
// lines carry the same bytes as if each had read the clock itself.
//
// Safe for any number of threads: a sequence word guards the reading, and a thread that meets a
// writer, or finds nothing to reuse, reads the clock itself.

#include <atomic>
#include <cstdint>

namespace Quillmark::Platform {

class MillisecondCache {
public:
    // counterPerTick: the fewest counter steps there can be in one 100 ns clock tick.
    // marginTicks: how close to either end of a millisecond no reading is reused, for the
    // counters of two processors, which may differ by a little.
    constexpr MillisecondCache(uint32_t counterPerTick, uint32_t marginTicks)
        : m_counterPerTick(counterPerTick), m_marginTicks(marginTicks) {}

    // True, with the remembered reading, when counter falls where the clock must still show the
    // reading's millisecond: after the reading was taken, and before the rest of its millisecond
    // can have passed. counter is read before the clock would be.
    bool Find(uint64_t counter, uint64_t* ticks) const {
        const uint32_t version = m_version.load(std::memory_order_acquire);
        if ((version & 1) != 0) {
            return false;
        }
        // Acquire loads throughout, rather than a fence (which ThreadSanitizer cannot follow): a
        // value of a write under way brings its odd version with it.
        const uint64_t from = m_from.load(std::memory_order_acquire);
        const uint64_t until = m_until.load(std::memory_order_acquire);
        const uint64_t reading = m_ticks.load(std::memory_order_acquire);
        if (m_version.load(std::memory_order_relaxed) != version || counter < from ||
            counter >= until) {
            return false;
        }
        *ticks = reading;
        return true;
    }

    // The clock gave ticks between the counter readings before and after. A thread that finds
    // another one writing leaves the cache to it.
    void Remember(uint64_t before, uint64_t ticks, uint64_t after) {
        uint32_t version = m_version.load(std::memory_order_relaxed);
        if ((version & 1) != 0 ||
            !m_version.compare_exchange_strong(version, version + 1, std::memory_order_relaxed)) {
            return;
        }
        const uint64_t margin = uint64_t{m_marginTicks} * m_counterPerTick;
        const uint64_t left = kTicksPerMillisecond - ticks % kTicksPerMillisecond;
        // Release stores: none can be seen without the odd version before it.
        m_from.store(after + margin, std::memory_order_release);
        m_until.store(left > m_marginTicks ? before + (left - m_marginTicks) * m_counterPerTick : 0,
                      std::memory_order_release);
        m_ticks.store(ticks, std::memory_order_release);
        m_version.store(version + 2, std::memory_order_release);
    }

private:
    static constexpr uint64_t kTicksPerMillisecond = 10000;

    const uint32_t m_counterPerTick;
    const uint32_t m_marginTicks;
    // Odd while a thread writes.
    std::atomic<uint32_t> m_version{0};
    // The counters between which the reading stands; none until the first reading.
    std::atomic<uint64_t> m_from{0};
    std::atomic<uint64_t> m_until{0};
    std::atomic<uint64_t> m_ticks{0};
};

}  // namespace Quillmark::Platform
