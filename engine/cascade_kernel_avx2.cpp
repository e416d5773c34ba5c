// The AVX2 kernel: four lanes per vector (two bands of both channels, or four bands of one).
// Compiled for AVX2 by target pragma, without FMA, so the rest of the library still runs on
// any SSE2 processor; cascade_kernel.cpp calls it only after checking CPU and OS support.
#include <immintrin.h>

#include <cstdint>

#include "filter_bank.h"
#include "pcm_format.h"

#pragma GCC push_options
#pragma GCC target("avx2,no-fma")

namespace {

#include "cascade_wavefront.h"

// Stereo: lanes left and right of band i, then of band i + 1.
struct Avx2Stereo {
    using V = __m256d;
    static constexpr int width = 4;
    static V load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, V v) { _mm256_store_pd(p, v); }
    static V sub(V a, V b) { return _mm256_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V select(V m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
    static V andNot(V a, V b) { return _mm256_andnot_pd(a, b); }
    // [below.hi, y1.lo]: the band under each pair, both channels.
    static V shiftIn(V below, V y1) { return _mm256_permute2f128_pd(below, y1, 0x21); }
    static V bandsBelow(int n) { return firstLanes(2 * n); }
    static V input(__m128d frame)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(frame), frame, 1);
    }
    static __m128d frame(V v, int band)
    {
        return band ? _mm256_extractf128_pd(v, 1) : _mm256_castpd256_pd128(v);
    }
    static int channel(int lane) { return lane % 2; }
    static int band(int lane) { return lane / 2; }

    static V firstLanes(int n)  // lanes 0 .. n - 1
    {
        alignas(32) static const int64_t ramp[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
        return _mm256_loadu_pd(reinterpret_cast<const double*>(ramp + 4 - n));
    }
};

// Mono: four neighbouring bands, lowest in lane 0; each lane takes the lane below it.
struct Avx2Mono : Avx2Stereo {
    static V shiftIn(V below, V y1)
    {
        return _mm256_shuffle_pd(_mm256_permute2f128_pd(below, y1, 0x21), y1, 5);
    }
    static V bandsBelow(int n) { return firstLanes(n); }
    static __m128d frame(V v, int band)
    {
        const __m128d half = band < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, 1);
        return band & 1 ? _mm_unpackhi_pd(half, half) : _mm_unpacklo_pd(half, half);
    }
    static int channel(int) { return 0; }
    static int band(int lane) { return lane; }
};

CascadeState avx2State;

}  // namespace

bool runCascadeAvx2(uint8_t* samples, int frames, int bits, int channels, FilterBank& left,
                    FilterBank& right, unsigned* banksVersion)
{
    return runBanks<Avx2Stereo, Avx2Mono>(avx2State, samples, frames, bits, channels, left, right,
                                          banksVersion);
}

#pragma GCC pop_options
