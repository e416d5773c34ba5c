// Golden output of the audio path: committed hashes of what processSampleBlock makes of a
// fixed input. Every other bit-exact test compares two computations of one build, which a
// lost -ffp-contract=off or -mfpmath=sse would move alike; these hashes were taken once, and
// every build (native, and win32 under Wine) must give them again on every cascade path.
#include "engine/sample_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "engine/cascade_kernel.h"
#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "harness/test_signals.h"

namespace {

// FNV-1a over the output bytes: simple, stable across compilers, and any changed byte moves it.
uint64_t fnv1a64(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
    return hash;
}

enum class Gains { flat, curve, allUp, allDown, zigzag };

// Gains in hundredths of a dB, as the registry holds them, so that each is the same double
// on every build.
double gainDb(Gains gains, int band, TestRandom& random)
{
    switch (gains) {
    case Gains::flat: return 0.0;
    case Gains::curve: return random.uniform(-1800, 1800) * 0.01;
    case Gains::allUp: return 18.0;
    case Gains::allDown: return -18.0;
    case Gains::zigzag: return band % 2 ? -18.0 : 18.0;
    }
    return 0.0;
}

// The input, from integers only (no libm, whose last bits differ between runtimes): codes
// within a quarter of full scale, every 97th sample at the positive or negative limit.
std::vector<uint8_t> goldenInput(int frames, int bits, int channels, uint64_t seed)
{
    TestRandom random(seed);
    const int width = bits / 8;
    const int64_t top = (int64_t{1} << (bits - 1)) - 1;
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels * width);
    for (size_t i = 0; i < bytes.size() / width; ++i) {
        int64_t code =
            static_cast<int64_t>(random.next() % static_cast<uint32_t>(top / 2 + 1)) - top / 4;
        if (i % 97 == 0) code = random.next() % 2 ? top : -top - 1;
        if (bits == 8) code += 128;
        for (int k = 0; k < width; ++k)
            bytes[i * width + k] = static_cast<uint8_t>(static_cast<uint64_t>(code) >> (8 * k));
    }
    return bytes;
}

struct GoldenCase {
    int mode, rate, bits, channels;
    Gains gains;
    uint64_t hash;
};

// Layouts, rates (8 kHz puts the top bands at or above half the rate), every width, mono and
// stereo, flat, shaped and extreme gains (+18 dB everywhere clips). 32-bit output keeps 31 of
// a double's 53 bits, so it shows the smallest change in the arithmetic.
const GoldenCase kCases[] = {
    {0, 44100, 16, 2, Gains::curve, 0xe4b28bc8b8fe5fa8ull},
    {1, 48000, 16, 1, Gains::curve, 0x3b27c9c04e4ac975ull},
    {2, 22050, 8, 2, Gains::curve, 0xcaab2d5b9356c4abull},
    {3, 32000, 24, 1, Gains::curve, 0xff11015815522e3cull},
    {4, 96000, 32, 2, Gains::curve, 0x4a5fd055e3772141ull},
    {5, 192000, 24, 2, Gains::curve, 0xb6f22b1d19a4ccc2ull},
    {5, 44100, 16, 2, Gains::flat, 0x6f0e0b0c7d48b543ull},
    {0, 8000, 16, 2, Gains::allUp, 0x66cecca1c7ec202full},
    {5, 11025, 8, 1, Gains::allDown, 0x8bb18992a8446881ull},
    {4, 48000, 32, 1, Gains::zigzag, 0x54437bfe0eca5bf9ull},
    {5, 44100, 16, 2, Gains::allUp, 0xf098452d88188d3full},
    {2, 88200, 24, 2, Gains::allUp, 0xbc3781731a640f6bull},
    {0, 44100, 32, 2, Gains::curve, 0x181a19f0f466ac38ull},
    {3, 8000, 32, 2, Gains::zigzag, 0x2b2836382af59873ull},
};

// Blocks of these lengths in turn: a single frame, fewer frames than bands, a host's usual.
const int kBlockLengths[] = {576, 1, 13, 1000, 31, 2};
constexpr int kFrames = 4096;

std::vector<uint8_t> equalize(const GoldenCase& c, uint64_t seed)
{
    TestRandom random(seed);
    setCurrentMode(c.mode);
    for (int band = 0; band < kMaxBands; ++band) bandGainDb[band] = gainDb(c.gains, band, random);
    publishSettings();
    leftBank = FilterBank{};
    rightBank = FilterBank{};
    int32_t pluginData = 0;

    std::vector<uint8_t> block = goldenInput(kFrames, c.bits, c.channels, seed);
    const int frameBytes = c.channels * c.bits / 8;
    for (int at = 0, i = 0; at < kFrames; ++i) {
        const int length = std::min(kBlockLengths[i % 6], kFrames - at);
        processSampleBlock(pluginData, block.data() + at * frameBytes, length, c.bits, c.channels,
                           c.rate);
        at += length;
    }
    return block;
}

std::vector<CascadePath> supportedPaths()
{
    std::vector<CascadePath> paths;
    for (CascadePath path : {CascadePath::Reference, CascadePath::Sse2, CascadePath::Avx2})
        if (cascadePathSupported(path)) paths.push_back(path);
    return paths;
}

}  // namespace

TEST(GoldenOutput, EveryPathReproducesTheCommittedHashes)
{
    const CascadePath before = selectedCascadePath();
    for (CascadePath path : supportedPaths()) {
        ASSERT_TRUE(selectCascadePath(path));
        for (size_t i = 0; i < std::size(kCases); ++i) {
            const GoldenCase& c = kCases[i];
            char actual[32];
            snprintf(actual, sizeof actual, "0x%016llx",
                     static_cast<unsigned long long>(fnv1a64(equalize(c, 1000 + i))));
            char wanted[32];
            snprintf(wanted, sizeof wanted, "0x%016llx", static_cast<unsigned long long>(c.hash));
            EXPECT_STREQ(actual, wanted)
                << "case " << i << " (mode " << c.mode << ", " << c.rate << " Hz, " << c.bits
                << " bits, " << c.channels << " channels) on the " << cascadePathName(path)
                << " path";
        }
    }
    selectCascadePath(before);
}
