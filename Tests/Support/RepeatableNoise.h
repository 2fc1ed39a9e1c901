#pragma once
// The same pseudo-random numbers on every run and every machine (a linear congruential
// generator), for tests that feed noise or scatter points: each run sees the same cases.
#include <cstdint>

class RepeatableNoise {
public:
    explicit RepeatableNoise(std::uint32_t seed)
        : m_state(seed)
    {
    }

    // The next number, of 24 bits.
    std::uint32_t next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_state >> 8;
    }

    // The next number as a fraction in [0, 1).
    double fraction() { return double(next()) / double(1u << 24); }

private:
    std::uint32_t m_state;
};
