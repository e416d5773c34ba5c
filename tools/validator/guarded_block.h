// A sample block with guard bytes before it and, after it, either guard bytes or (againstPage)
// an inaccessible page, so that a write past either end is seen and a read past the end
// faults.
#pragma once

#include <cstddef>
#include <cstdint>

namespace validator {

class GuardedBlock {
public:
    GuardedBlock(size_t bytes, uint32_t guardSeed, bool againstPage = false);
    ~GuardedBlock();
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() { return block; }
    size_t size() const { return bytes; }
    bool guardsIntact() const;

private:
    uint8_t* base = nullptr;
    size_t reserved = 0;
    uint8_t* block = nullptr;
    size_t bytes = 0;
    uint8_t pattern = 0;
    size_t trailingGuard = 0;
};

}  // namespace validator
