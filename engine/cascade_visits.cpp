// runCascadeVisiting on the SSE2 lanes, and the choice of path (see cascade_visits.h).
#include "cascade_visits.h"

#include <emmintrin.h>

#include <cassert>

#include "pcm_format.h"

// Runs a block through the cascade with edge visits chosen at run time, handing SSE2 to the
// templates compiled here and AVX2 to a separately compiled entry.
bool runCascadeVisitingAvx2(EdgeVisits edges, uint8_t* samples, int frames, int bits, int channels,
                            FilterBank& left,
                            FilterBank& right);  // cascade_visits_avx2.cpp

namespace {

#include "cascade_wavefront.h"

#include "sse2_lanes.h"

// Saves no copying between calls: runBanksVisiting passes a null version, so each block loads the
// banks afresh.
CascadeState sse2State;

}  // namespace

bool runCascadeVisiting(EdgeVisits edges, CascadePath path, uint8_t* samples, int frames, int bits,
                        int channels, FilterBank& left, FilterBank& right)
{
    switch (path) {
    case CascadePath::Sse2:
        return runBanksVisiting<Sse2Stereo, Sse2Mono>(edges, sse2State, samples, frames, bits,
                                                      channels, left, right);
    case CascadePath::Avx2:
        // Tested first, so a processor without AVX2 gets false and never enters that code.
        return cascadePathSupported(path) &&
               runCascadeVisitingAvx2(edges, samples, frames, bits, channels, left, right);
    case CascadePath::Reference: break;
    }
    return false;
}
