/*
 * Runs one block through the plug-in and through the reference path, then demands the same samples
 * from both. A block is sized, filled with noise, silence, a sine or edge codes, copied, and
 * processed in place by both sides; the return value, the guard bytes and the contents are then
 * checked in that order, and the first failure ends the run. The callers below repeat this over
 * many blocks, with all random choices drawn from the run's one generator.
 */
#include "block_check.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "guarded_block.h"

namespace validator {

long long comparedSamples = 0;

void fillNoise(uint8_t* p, size_t bytes, TestRandom& random)
{
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(random.next() >> 3);
}

namespace {

size_t blockBytes(const BlockSpec& spec)
{
    // With no frames there is still a 64-byte block, so that a write to it can be noticed.
    if (spec.frames <= 0) return 64;
    if (knownFormat(spec.bits, spec.channels))
        return static_cast<size_t>(spec.frames) * spec.channels * bytesPerSample(spec.bits);
    // Unknown formats: room for whatever the plug-in might wrongly think the block holds.
    const int width = spec.bits > 0 && spec.bits <= 64 ? (spec.bits + 7) / 8 : 8;
    // Ten frames of 12 bits and 0 channels, if they come this way, get 10 * 2 * 2 = 40 bytes. A
    // width outside 1 to 64 bits counts as 8 bytes.
    const int count = spec.channels > 0 ? spec.channels : 2;
    return static_cast<size_t>(spec.frames) * count * width;
}

void fill(uint8_t* p, size_t bytes, const BlockSpec& spec, TestRandom& random)
{
    const int bits = spec.bits, channels = spec.channels;
    if (spec.material == Material::noise || !knownFormat(bits, channels)) {
        fillNoise(p, bytes, random);
        return;
    }
    const int width = bytesPerSample(bits);
    // Radians per frame, from 0.001 to 0.2008, so the pitch differs from block to block.
    const double step = 0.001 + (random.next() % 1000) * 0.0002;
    const double scale = bits == 8 ? 127.0 : std::ldexp(1.0, bits - 1) - 1.0;
    const int64_t most = bits == 8 ? 127 : (int64_t{1} << (bits - 1)) - 1;
    // For 16 bits: -32768, -32767, -1, 0, 1, 32766 and 32767, where clipping and rounding mistakes
    // show first.
    const int64_t edges[] = {-most - 1, -most, -1, 0, 1, most - 1, most};
    for (int n = 0; n < spec.frames; ++n)
        for (int c = 0; c < channels; ++c) {
            int64_t code;
            if (spec.material == Material::edgeCodes) {
                code = edges[random.next() % 7];
            } else {
                const double v = spec.material == Material::silence ? 0.0 : 0.5 * sin(step * n + c);
                code = static_cast<int64_t>(v * scale);
            }
            // Codes are signed up to here, but 8-bit samples are stored unsigned around 128: -128
            // becomes 0 and 127 becomes 255.
            if (bits == 8) code += 128;
            uint8_t* s = p + (static_cast<size_t>(n) * channels + c) * width;
            // Lowest byte first; a 16-bit -2 is stored as FE FF.
            for (int i = 0; i < width; ++i)
                s[i] = static_cast<uint8_t>(static_cast<uint64_t>(code) >> (8 * i));
        }
}

// Every sample of a known format: never the forbidden code, always the reference's.
bool compareSamples(Report& report, const uint8_t* got, const std::vector<uint8_t>& expected,
                    const std::vector<uint8_t>& input, const BlockSpec& spec, const char* context)
{
    const int bits = spec.bits, width = bytesPerSample(bits);
    const size_t count = static_cast<size_t>(spec.frames) * spec.channels;
    // Counts the whole block up front, even if a mismatch ends the loop early.
    comparedSamples += static_cast<long long>(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* sample = got + i * width;
        // Tested before the comparison, so a forbidden code fails even where the reference holds
        // the same one.
        if (readCode(sample, bits) == forbiddenCode(bits)) {
            report.fail("%s: %d bits: sample %u holds the forbidden code %lld", context, bits,
                        static_cast<unsigned>(i), static_cast<long long>(forbiddenCode(bits)));
            return false;
        }
        if (memcmp(sample, expected.data() + i * width, width) != 0) {
            report.fail(
                "%s: %d bits %d ch %d Hz, %d frames: sample %u (frame %u) is %lld, reference %lld "
                "(input %lld)",
                context, bits, spec.channels, spec.rate, spec.frames, static_cast<unsigned>(i),
                static_cast<unsigned>(i / spec.channels),
                static_cast<long long>(readCode(sample, bits)),
                static_cast<long long>(readCode(expected.data() + i * width, bits)),
                static_cast<long long>(readCode(input.data() + i * width, bits)));
            return false;
        }
    }
    return true;
}

}  // namespace

bool runAndCompare(const TestRun& run, Plugin& plugin, ReferencePath& reference,
                   const BlockSpec& spec, const char* context)
{
    const int frames = spec.frames, bits = spec.bits, channels = spec.channels, rate = spec.rate;
    const size_t bytes = blockBytes(spec);
    TestRandom& random = run.random;
    GuardedBlock block(bytes, random.next(), (random.next() & 1) != 0);
    fill(block.data(), bytes, spec, random);
    // Both copies must be taken before the plug-in runs, since it overwrites its block: one stays
    // as the input, the other is turned into the reference's output.
    std::vector<uint8_t> input(block.data(), block.data() + bytes);
    std::vector<uint8_t> expected = input;

    setPhase("%s: processSamples(%d frames, %d bits, %d channels, %d Hz)", context, frames, bits,
             channels, rate);
    const int result = plugin.process(block.data(), frames, bits, channels, rate);
    reference.process(expected.data(), frames, bits, channels, rate);

    Report& report = run.report;
    if (!report.expect(result == frames, "%s: %d bits %d ch %d Hz: returned %d for %d frames",
                       context, bits, channels, rate, result, frames))
        return false;
    if (!report.expect(block.guardsIntact(),
                       "%s: %d bits %d ch %d frames: guard bytes around the block changed", context,
                       bits, channels, frames))
        return false;
    // Here the reference's output is ignored: the block must equal its input byte for byte.
    if (frames <= 0 || !knownFormat(bits, channels))
        return report.expect(memcmp(block.data(), input.data(), bytes) == 0,
                             "%s: %d bits %d ch %d frames: a block the plug-in does not know "
                             "was changed",
                             context, bits, channels, frames);
    return compareSamples(report, block.data(), expected, input, spec, context);
}

bool compareBlocks(const TestRun& run, Plugin& plugin, ReferencePath& reference, int count,
                   const std::function<BlockSpec(int)>& specOf, const char* context)
{
    // Each spec is made just before its block runs, so draws made by specOf alternate with those
    // that fill the blocks. Changing that order changes the later blocks for the same seed. A
    // count of 0 passes.
    for (int i = 0; i < count; ++i)
        if (!runAndCompare(run, plugin, reference, specOf(i), context)) return false;
    return true;
}

bool compareNoiseBlocks(const TestRun& run, Plugin& plugin, ReferencePath& reference, int count,
                        int minFrames, int maxFrames, int rate, const char* context)
{
    const auto randomLength = [&](int) {
        return stereoNoise(run.random.uniform(minFrames, maxFrames), rate);
    };
    return compareBlocks(run, plugin, reference, count, randomLength, context);
}

}  // namespace validator
