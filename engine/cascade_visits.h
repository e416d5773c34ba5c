// The ways the fast cascade visits the groups at the edges of the wavefront (the table at
// the top of cascade_wavefront.h), and an entry that runs a chosen one. Each build ships
// one way per path and lanes, so on its own a machine tests only those; the entry lets a
// test on any machine drive every visit against the plain loop.
//
// runCascadeVisiting lives in mveq_engine_visits, which only tests link; the shipped paths
// never take it. Audio thread only, as runCascade.
#pragma once

#include <cstdint>

#include "engine/cascade_kernel.h"
#include "engine/filter_bank.h"

enum class EdgeVisits {
    PerGroup,       // every group at the edges in a visit of its own (AVX2 on x86-64)
    WithFullSteps,  // the groups inside the wavefront in the full steps' loop (SSE2 stereo)
    FillAndDrain,   // and fillVisit and drainVisit where they apply (the others)
};

// As runCascade without banksVersion, with the given edge visits on both lanes (stereo and
// mono). Groups of one band (SSE2 stereo) have no fill or drain visit: FillAndDrain runs
// WithFullSteps there. False, touching nothing, where runCascade would refuse.
bool runCascadeVisiting(EdgeVisits edges, CascadePath path, uint8_t* samples, int frames, int bits,
                        int channels, FilterBank& left, FilterBank& right);
