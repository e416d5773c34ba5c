// Path selection and the SSE2 kernel (the i686 baseline: always there).
#include "cascade_kernel.h"

#include <cpuid.h>
#include <emmintrin.h>

#include "pcm_format.h"

bool runCascadeAvx2(uint8_t* samples, int frames, int bits, int channels, FilterBank& left,
                    FilterBank& right, unsigned* banksVersion);  // cascade_kernel_avx2.cpp

namespace {

#include "cascade_wavefront.h"

// Stereo: one band per vector, left channel in the low lane.
struct Sse2Stereo {
    using V = __m128d;
    static constexpr int width = 2;
    static V load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, V v) { _mm_store_pd(p, v); }
    static V sub(V a, V b) { return _mm_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V select(V m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    static V andNot(V a, V b) { return _mm_andnot_pd(a, b); }
    static V bandsBelow(int n) { return n > 0 ? allLanes() : _mm_setzero_pd(); }
    static V allLanes() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
    static V shiftIn(V below, V) { return below; }
    static V input(__m128d frame) { return frame; }
    static __m128d frame(V v, int) { return v; }
    static int channel(int lane) { return lane % 2; }
    static int band(int lane) { return lane / 2; }
};

// Mono: two neighbouring bands per vector, the lower band in the low lane.
struct Sse2Mono : Sse2Stereo {
    static V shiftIn(V below, V y1) { return _mm_shuffle_pd(below, y1, 1); }
    static V bandsBelow(int n)
    {
        return n >= 2   ? allLanes()
               : n == 1 ? _mm_castsi128_pd(_mm_set_epi32(0, 0, -1, -1))
                        : _mm_setzero_pd();
    }
    static __m128d frame(V v, int band)
    {
        return band ? _mm_unpackhi_pd(v, v) : _mm_unpacklo_pd(v, v);
    }
    static int channel(int) { return 0; }
    static int band(int lane) { return lane; }
};

CascadeState sse2State;

bool avx2Usable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // the OS must save XMM and YMM state on a switch
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

const bool hasAvx2 = avx2Usable();
CascadePath selectedPath = fastestCascadePath();

}  // namespace

bool cascadePathSupported(CascadePath path)
{
    switch (path) {
    case CascadePath::Reference:
    case CascadePath::Sse2: return true;
    case CascadePath::Avx2: return hasAvx2;
    }
    return false;
}

CascadePath fastestCascadePath() { return hasAvx2 ? CascadePath::Avx2 : CascadePath::Sse2; }

const char* cascadePathName(CascadePath path)
{
    switch (path) {
    case CascadePath::Reference: return "reference";
    case CascadePath::Sse2: return "sse2";
    case CascadePath::Avx2: return "avx2";
    }
    return "?";
}

bool selectCascadePath(CascadePath path)
{
    if (!cascadePathSupported(path)) return false;
    selectedPath = path;
    return true;
}

CascadePath selectedCascadePath() { return selectedPath; }

bool runCascade(CascadePath path, uint8_t* samples, int frames, int bits, int channels,
                FilterBank& left, FilterBank& right, unsigned* banksVersion)
{
    switch (path) {
    case CascadePath::Sse2:
        return runBanks<Sse2Stereo, Sse2Mono>(sse2State, samples, frames, bits, channels, left,
                                              right, banksVersion);
    case CascadePath::Avx2:
        return hasAvx2 &&
               runCascadeAvx2(samples, frames, bits, channels, left, right, banksVersion);
    case CascadePath::Reference: break;
    }
    return false;
}
