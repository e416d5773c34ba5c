// One block through the plug-in and the reference at once, with every check a block allows,
// and the material the blocks are filled with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "plugin_driver.h"
#include "reference_path.h"

namespace validator {

enum class Material { noise, silence, sine, edgeCodes };

struct BlockSpec {
    int frames = 576, bits = 16, channels = 2, rate = 44100;
    Material material = Material::noise;
};

inline BlockSpec stereoNoise(int frames, int rate)
{
    BlockSpec spec;
    spec.frames = frames;
    spec.rate = rate;
    return spec;
}

// Full-scale-ish random bytes, for a block of a known or unknown format.
void fillNoise(uint8_t* p, size_t bytes, TestRandom& random);

// Checks the result, the guards, the forbidden codes and, for a known format, bit-identity
// with the reference; an unknown format must come back untouched. Returns false (reported)
// on the first problem.
bool runAndCompare(const TestRun& run, Plugin& plugin, ReferencePath& reference,
                   const BlockSpec& spec, const char* context);
// `count` blocks in a row, block i as specOf(i) gives it; stops at the first problem.
bool compareBlocks(const TestRun& run, Plugin& plugin, ReferencePath& reference, int count,
                   const std::function<BlockSpec(int)>& specOf, const char* context);
// `count` blocks of 16-bit stereo noise at `rate`, of random lengths from minFrames to maxFrames.
bool compareNoiseBlocks(const TestRun& run, Plugin& plugin, ReferencePath& reference, int count,
                        int minFrames, int maxFrames, int rate, const char* context);

extern long long comparedSamples;  // samples compared so far, for the figures

}  // namespace validator
