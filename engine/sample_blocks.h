// The audio path: equalizes one block of interleaved PCM in place.
//
// Audio thread only: no allocation, no lock, no system call. The banks are (re)built here,
// at the start of a block, from the shared settings whenever the settings were published
// anew, the layout changed, or the block's sample rate differs from the design's.
// leftBank and rightBank belong to this path: nothing else may change them between blocks,
// since the fast cascade keeps its own copy of them from one block to the next.
#pragma once

#include <cstdint>

// pluginData is the host record's word: 0 until the banks are first designed, then 1.
// Returns numSamples on every path. Widths 8, 16, 24 and 32 bits and one or two channels
// are equalized; any other block is left untouched.
int processSampleBlock(int32_t& pluginData, void* samples, int numSamples, int bitsPerSample,
                       int channels, int sampleRate);

// The sample rate the banks were last designed for (0 before the first design).
int banksSampleRate();
