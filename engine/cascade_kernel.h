// The fast cascade behind processSampleBlock: the same per-band arithmetic as
// FilterBank::processSample, operation for operation in IEEE double, so its output is
// bit-identical to the plain loop's, only vectorised. The two channels share a vector, and
// the bands run as a wavefront: in one step band i filters sample n - i, so the bands of a
// step do not wait on each other and several of them share a vector as well.
//
// Audio thread only: works on the banks it is given and on its own static scratch state.
#pragma once

#include <cstdint>

#include "filter_bank.h"

enum class CascadePath { Reference, Sse2, Avx2 };

// Reference and SSE2 always; AVX2 when the processor has it and the OS saves YMM state.
bool cascadePathSupported(CascadePath path);
CascadePath fastestCascadePath();
const char* cascadePathName(CascadePath path);

// The path processSampleBlock takes; the fastest one at load. Tests and benchmarks switch
// it; an unsupported path is refused (false) and the selection stays as it was.
bool selectCascadePath(CascadePath path);
CascadePath selectedCascadePath();

// Filters frames of bits-wide samples (8, 16, 24 or 32), one channel through left or two
// interleaved through left and right, in place, converting and clipping as the plain loop
// does. The banks' history is read at the start and written back at the end, so a block
// split anywhere gives the same output as the whole. Returns false, touching nothing, when
// the path is Reference or the banks cannot take the fast path (no bands, or two banks of
// different band counts); the caller then runs the plain loop.
// banksVersion, when given, names the state of both banks: the caller gives it a new value
// whenever anything but this call changes them. A path whose lanes already hold the banks
// as that value names them skips copying them in; after writing the history back it gives
// the banks a new value and remembers it. Without it everything is copied in every time.
bool runCascade(CascadePath path, uint8_t* samples, int frames, int bits, int channels,
                FilterBank& left, FilterBank& right, unsigned* banksVersion = nullptr);
