// Shared set-up for the cascade timings: a fixed noise signal and fixed gains through the
// real audio path (processSampleBlock on the module banks). Single-threaded.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
inline uint64_t readCycles() { return __rdtsc(); }
#else
inline uint64_t readCycles() { return 0; }
#endif

// Layout for a band count: 10 -> 0, 15 -> 2, 32 -> 5 (and 11, 16, 31 likewise).
inline int modeForBands(int bands)
{
    for (int mode = 0; mode < kLayoutCount; ++mode)
        if (bandCountTable[mode] == bands) return mode;
    return 5;
}

// Gains spread over about +-12 dB, the same on every run.
inline void publishBenchSettings(int mode)
{
    setCurrentMode(mode);
    for (int band = 0; band < kMaxBands; ++band) bandGainDb[band] = ((band * 7) % 25 - 12) * 1.0;
    publishSettings();
}

// Noise at half scale in the given format, frames * channels samples.
inline std::vector<uint8_t> benchSignal(int frames, int bits, int channels)
{
    const int bytes = bits / 8;
    std::vector<uint8_t> pcm(static_cast<size_t>(frames) * channels * bytes);
    uint32_t state = 12345;
    for (size_t i = 0; i < pcm.size(); i += bytes) {
        state = state * 1664525u + 1013904223u;
        const int32_t s = static_cast<int32_t>(state) >> 1;  // half scale, top bits
        for (int b = 0; b < bytes; ++b)
            pcm[i + b] = static_cast<uint8_t>(s >> (32 - 8 * bytes + 8 * b));
    }
    return pcm;
}

// Runs the whole buffer through processSampleBlock in blocks of blockFrames.
inline void processBuffer(int32_t& pluginData, std::vector<uint8_t>& pcm, int frames,
                          int blockFrames, int bits, int channels, int rate)
{
    const int frameBytes = channels * bits / 8;
    for (int at = 0; at < frames; at += blockFrames) {
        const int n = frames - at < blockFrames ? frames - at : blockFrames;
        processSampleBlock(pluginData, pcm.data() + static_cast<size_t>(at) * frameBytes, n, bits,
                           channels, rate);
    }
}
