// Path selection and the SSE2 kernel (the i686 baseline: always there).
#include "cascade_kernel.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <cassert>

#include "cascade_visits.h"
#include "pcm_format.h"

// Picks a vector path for the filter cascade and runs blocks on it. The processor is probed once
// at load, and the result sets the default path, limits what selectCascadePath accepts and guards
// the AVX2 call. runCascade takes its path from the caller and does not consult the stored
// selection.
bool runCascadeAvx2(uint8_t* samples, int frames, int bits, int channels, FilterBank& left,
                    FilterBank& right, unsigned* banksVersion);  // cascade_kernel_avx2.cpp

namespace {

#include "cascade_wavefront.h"

#include "sse2_lanes.h"

static_assert(shippedEdgeVisits<Sse2Stereo, 2>() == EdgeVisits::WithFullSteps &&
                  shippedEdgeVisits<Sse2Mono, 1>() == EdgeVisits::FillAndDrain,
              "as the table at the top of cascade_wavefront.h says");

// Outlives the call so that a matching version can skip the copy in. If this holds version 5 and
// an AVX2 block moves the banks to 6, the next SSE2 block reloads them.
CascadeState sse2State;

bool avx2Usable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // xgetbv faults unless the OS has set OSXSAVE, so this test comes first.
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // the OS must save XMM and YMM state on a switch
    // __cpuid_count does not check the leaf's range itself, unlike __get_cpuid above.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

// Must stay above selectedPath: initialisers run in order, and a still-zero hasAvx2 would select
// SSE2.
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
        // The caller's path may be unsupported; && then returns false before any AVX2 instruction
        // runs.
        return hasAvx2 &&
               runCascadeAvx2(samples, frames, bits, channels, left, right, banksVersion);
    case CascadePath::Reference: break;
    }
    return false;
}
