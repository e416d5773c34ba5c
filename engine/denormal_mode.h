// Flush-to-zero for the span of a scope: SSE results that would be subnormal become 0.
//
// After a loud passage followed by silence the filter history decays toward zero; without
// this it would crawl through subnormal values, each operation on which costs a microcode
// assist of ~100 cycles on many processors (Intel's among them; recent AMD cores take them
// at full speed), and a silent block could take many times longer than a loud one. Only FTZ is set:
// every value entering the cascade (scaled integer samples, designed coefficients, history that was
// itself computed under FTZ) is normal or zero, so DAZ would change nothing, and the first SSE2
// processors fault on it. The plain reference cascade gives bit-identical results to the fast one
// only when it runs under the same mode, as the tests do. ldmxcsr is an ordinary instruction: no
// system call. The caller's mode is restored.
#pragma once

#include <xmmintrin.h>

class FlushDenormalsScope {
public:
    FlushDenormalsScope() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero); }
    ~FlushDenormalsScope() { _mm_setcsr(saved_); }
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

    static constexpr unsigned kFlushToZero = 0x8000;

private:
    unsigned saved_;
};
