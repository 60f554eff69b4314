#pragma once
// The randomness of shakes and text scrambles: xorshift64*, small and fast, seeded per manager so
// that a test can ask for the same shake twice.

#include <cstdint>

namespace tween {

class Random {
public:
    explicit Random(uint64_t seed = 0x9e3779b97f4a7c15ULL) { Seed(seed); }
    void Seed(uint64_t seed) { m_state = seed != 0 ? seed : 0x9e3779b97f4a7c15ULL; }
    uint64_t Next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545f4914f6cdd1dULL;
    }
    // In [0, 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // In [low, high).
    double Range(double low, double high) { return low + (high - low) * Unit(); }
    // In [0, count).
    uint32_t Below(uint32_t count) {
        return count == 0 ? 0 : static_cast<uint32_t>((Next() >> 32) % count);
    }

private:
    uint64_t m_state;
};

} // namespace tween
