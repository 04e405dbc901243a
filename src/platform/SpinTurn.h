#pragma once
// The right to spin on one lock, held for one wait at most and given back on every way out. One
// spinner at a time: with more waiting threads than processors, spinners would take the processor
// that the owner needs to finish its line.

#include <atomic>
#include <cstdint>

namespace Quillmark::Platform {

class SpinTurn {
public:
    // spinning: the lock's word that says whether somebody spins on it.
    SpinTurn(std::atomic<uint32_t>* spinning, bool wanted)
        : m_spinning(spinning),
          m_held(wanted && spinning->load(std::memory_order_relaxed) == 0 &&
                 spinning->exchange(1, std::memory_order_relaxed) == 0) {}
    ~SpinTurn() { GiveBack(); }
    SpinTurn(const SpinTurn&) = delete;
    SpinTurn& operator=(const SpinTurn&) = delete;

    bool Held() const { return m_held; }
    void GiveBack() {
        if (m_held) {
            m_spinning->store(0, std::memory_order_relaxed);
            m_held = false;
        }
    }

private:
    std::atomic<uint32_t>* m_spinning;
    bool m_held;
};

}  // namespace Quillmark::Platform
