// One block through the plug-in and the reference, with every check a block allows.
#include <atomic>
#include <cmath>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "validator.h"

namespace validator {

long long comparedSamples = 0;

namespace {

size_t blockBytes(int frames, int bits, int channels)
{
    if (frames <= 0) return 64;
    if (knownFormat(bits, channels)) return static_cast<size_t>(frames) * channels * bytesPerSample(bits);
    // Unknown formats: room for whatever the plug-in might wrongly think the block holds.
    const int width = bits > 0 && bits <= 64 ? (bits + 7) / 8 : 8;
    const int count = channels > 0 ? channels : 2;
    return static_cast<size_t>(frames) * count * width;
}

void fill(uint8_t* p, size_t bytes, int frames, int bits, int channels, Material material, TestRandom& random)
{
    if (material == Material::noise || !knownFormat(bits, channels)) {
        fillNoise(p, bytes, random);
        return;
    }
    const int width = bytesPerSample(bits);
    const double step = 0.001 + (random.next() % 1000) * 0.0002;
    const double scale = bits == 8 ? 127.0 : std::ldexp(1.0, bits - 1) - 1.0;
    const int64_t most = bits == 8 ? 127 : (int64_t{1} << (bits - 1)) - 1;
    const int64_t edges[] = {-most - 1, -most, -1, 0, 1, most - 1, most};
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            int64_t code;
            if (material == Material::edgeCodes) {
                code = edges[random.next() % 7];
            } else {
                const double v = material == Material::silence ? 0.0 : 0.5 * sin(step * n + c);
                code = static_cast<int64_t>(v * scale);
            }
            if (bits == 8) code += 128;
            uint8_t* s = p + (static_cast<size_t>(n) * channels + c) * width;
            for (int i = 0; i < width; ++i) s[i] = static_cast<uint8_t>(static_cast<uint64_t>(code) >> (8 * i));
        }
}

}  // namespace

bool runAndCompare(Plugin& plugin, ReferencePath& reference, TestRandom& random, Report& report, int frames,
                   int bits, int channels, int rate, Material material, const char* context)
{
    const size_t bytes = blockBytes(frames, bits, channels);
    GuardedBlock block(bytes, random.next(), (random.next() & 1) != 0);
    fill(block.data(), bytes, frames, bits, channels, material, random);
    std::vector<uint8_t> input(block.data(), block.data() + bytes);
    std::vector<uint8_t> expected = input;

    setPhase("%s: processSamples(%d frames, %d bits, %d channels, %d Hz)", context, frames, bits, channels, rate);
    const int result = plugin.process(block.data(), frames, bits, channels, rate);
    reference.process(expected.data(), frames, bits, channels, rate);

    if (!report.expect(result == frames, "%s: %d bits %d ch %d Hz: returned %d for %d frames", context, bits,
                       channels, rate, result, frames))
        return false;
    if (!report.expect(block.guardsIntact(), "%s: %d bits %d ch %d frames: guard bytes around the block changed",
                       context, bits, channels, frames))
        return false;
    if (frames <= 0 || !knownFormat(bits, channels)) {
        return report.expect(memcmp(block.data(), input.data(), bytes) == 0,
                             "%s: %d bits %d ch %d frames: a block the plug-in does not know was changed", context,
                             bits, channels, frames);
    }
    const int width = bytesPerSample(bits);
    const size_t count = static_cast<size_t>(frames) * channels;
    comparedSamples += static_cast<long long>(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* got = block.data() + i * width;
        if (readCode(got, bits) == forbiddenCode(bits)) {
            report.fail("%s: %d bits: sample %u holds the forbidden code %lld", context, bits,
                        static_cast<unsigned>(i), static_cast<long long>(forbiddenCode(bits)));
            return false;
        }
        if (memcmp(got, expected.data() + i * width, width) != 0) {
            report.fail("%s: %d bits %d ch %d Hz, %d frames: sample %u (frame %u) is %lld, reference %lld (input %lld)",
                        context, bits, channels, rate, frames, static_cast<unsigned>(i),
                        static_cast<unsigned>(i / channels), static_cast<long long>(readCode(got, bits)),
                        static_cast<long long>(readCode(expected.data() + i * width, bits)),
                        static_cast<long long>(readCode(input.data() + i * width, bits)));
            return false;
        }
    }
    return true;
}

struct BackgroundAudio::State {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread thread;
};

void BackgroundAudio::start()
{
    state = new State;
    seconds.reserve(1 << 20);
    state->thread = std::thread([this] { run(); });
}

void BackgroundAudio::run()
{
    TestRandom random(seed);
    std::vector<uint8_t> block(static_cast<size_t>(frames) * 2 * 2);
    while (!state->stop.load()) {
        fillNoise(block.data(), block.size(), random);
        const double start = nowSeconds();
        const int result = plugin->process(block.data(), frames, 16, 2, rate);
        seconds.push_back(nowSeconds() - start);
        if (result != frames) ++badResults;
        for (size_t i = 0; i < block.size(); i += 2)
            if (readCode(&block[i], 16) == -32768) ++forbidden;
        state->blocks.fetch_add(1);
    }
}

long BackgroundAudio::blocks() const { return state ? state->blocks.load() : 0; }

void BackgroundAudio::stop()
{
    if (!state) return;
    const long seen = state->blocks.load();
    while (state->blocks.load() < seen + 2) Sleep(1);
    state->stop = true;
    state->thread.join();
    delete state;
    state = nullptr;
}

}  // namespace validator
