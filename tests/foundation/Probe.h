#pragma once
// A counted object that reports its own destruction.

#include <atomic>

#include "penhold/ComPtr.h"
#include "penhold/Unknown.h"
#include "platform/WinTypes.h"

namespace PenholdTest {

class Probe : public CUnknown {
public:
    explicit Probe(std::atomic<int>* destructions) : m_destructions(destructions) {}
    // A copy reports to its own counter, so the two objects' lives can be told apart.
    Probe(const Probe& other, std::atomic<int>* destructions)
        : CUnknown(other), m_destructions(destructions) {}
    Probe& operator=(const Probe& other) {
        CUnknown::operator=(other);
        return *this;
    }
    ~Probe() override { ++*m_destructions; }

    // Lets a test make this object the only owner of another one.
    CComPtr<Probe> child;

private:
    std::atomic<int>* m_destructions;
};

}  // namespace PenholdTest
