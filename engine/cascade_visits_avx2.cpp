// runCascadeVisiting on the AVX2 lanes (see cascade_visits.h), compiled for AVX2 as
// cascade_kernel_avx2.cpp is; cascade_visits.cpp calls it only where the path is supported.
#include <immintrin.h>

#include <cassert>
#include <cstdint>

#include "cascade_visits.h"
#include "filter_bank.h"
#include "pcm_format.h"

// GCC takes the target as a pragma; clang (the fuzz build) as an attribute on each function.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2,no-fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,no-fma")
#endif

namespace {

#include "cascade_wavefront.h"

#include "avx2_lanes.h"

CascadeState avx2State;

}  // namespace

bool runCascadeVisitingAvx2(EdgeVisits edges, uint8_t* samples, int frames, int bits, int channels,
                            FilterBank& left, FilterBank& right)
{
    return runBanksVisiting<Avx2Stereo, Avx2Mono>(edges, avx2State, samples, frames, bits, channels,
                                                  left, right);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
