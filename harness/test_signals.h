// Deterministic test material for the tests and the validator: seeded random numbers and
// bytes, the same on every platform and run.
#pragma once

#include <cstdint>
#include <vector>

struct TestRandom {
    uint64_t state;
    explicit TestRandom(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    int uniform(int lo, int hi)
    {
        return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

inline std::vector<uint8_t> randomBytes(size_t count, uint64_t seed)
{
    TestRandom random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random.next());
    return bytes;
}
