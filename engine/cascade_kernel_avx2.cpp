// The AVX2 kernel: four lanes per vector (two bands of both channels, or four bands of one).
// Compiled for AVX2 by target pragma, without FMA, so the rest of the library still runs on
// any SSE2 processor; cascade_kernel.cpp calls it only after checking CPU and OS support.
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

constexpr EdgeVisits kAvx2Edges =
    sizeof(void*) == 4 ? EdgeVisits::FillAndDrain : EdgeVisits::PerGroup;
static_assert(shippedEdgeVisits<Avx2Stereo, 2>() == kAvx2Edges &&
                  shippedEdgeVisits<Avx2Mono, 1>() == kAvx2Edges,
              "as the table at the top of cascade_wavefront.h says");

CascadeState avx2State;

}  // namespace

bool runCascadeAvx2(uint8_t* samples, int frames, int bits, int channels, FilterBank& left,
                    FilterBank& right, unsigned* banksVersion)
{
    return runBanks<Avx2Stereo, Avx2Mono>(avx2State, samples, frames, bits, channels, left, right,
                                          banksVersion);
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
