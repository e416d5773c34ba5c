// The fast cascade against the plain reference cascade: bit-identical output and history
// on every path this machine has, for random layouts, rates, gains, formats and block
// splits; plus the cases where it must step aside, and the flush-to-zero behaviour.
#include "engine/cascade_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "engine/cascade_visits.h"
#include "engine/denormal_mode.h"
#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "engine/sample_blocks.h"
#include "harness/test_signals.h"
#include "reference_block.h"

namespace {

std::vector<CascadePath> fastPaths()
{
    std::vector<CascadePath> paths{CascadePath::Sse2};
    if (cascadePathSupported(CascadePath::Avx2)) paths.push_back(CascadePath::Avx2);
    return paths;
}

// Runs processSampleBlock on the module banks with a chosen path, from the state at load.
class FastCascade : public ::testing::TestWithParam<CascadePath> {
protected:
    int32_t pluginData = 0;
    CascadePath before = selectedCascadePath();

    void SetUp() override
    {
        ASSERT_TRUE(selectCascadePath(GetParam()));
        leftBank = FilterBank{};
        rightBank = FilterBank{};
    }
    void TearDown() override { selectCascadePath(before); }

    void configure(int mode, const std::vector<double>& gains)
    {
        setCurrentMode(mode);
        for (int band = 0; band < kMaxBands; ++band) bandGainDb[band] = gains[band];
        publishSettings();
        pluginData = 0;
    }
};

void expectSameHistory(const FilterBank& fast, const FilterBank& plain, const std::string& what)
{
    EXPECT_EQ(std::memcmp(fast.xState, plain.xState, sizeof fast.xState), 0) << what;
    EXPECT_EQ(std::memcmp(fast.yState, plain.yState, sizeof fast.yState), 0) << what;
}

std::vector<double> randomGains(TestRandom& random, int extremeOneIn)
{
    std::vector<double> gains(kMaxBands);
    for (double& g : gains) {
        g = random.uniform(-1800, 1800) * 0.01;
        // Gains far outside the knob range drive the cascade to infinities and NaNs, which
        // both paths must clip alike.
        if (extremeOneIn && random.uniform(1, extremeOneIn) == 1) g = random.uniform(-400, 400);
    }
    return gains;
}

// One signal split into blocks through runCascadeVisiting, against the plain loop over the
// whole: output and history. The block lengths reach the fill and the drain visits (fewer
// frames than bands, odd and even, about the band count, long).
void expectEdgeVisitsMatch(EdgeVisits edges, CascadePath path, int mode, int bits, int channels,
                           TestRandom& random, const std::string& what)
{
    const int blocks[] = {1, 2, 3, 5, 8, 9, 15, 16, 17, 31, 32, 33, 34, 64, 65, 577, 4};
    const int frames = std::accumulate(std::begin(blocks), std::end(blocks), 0);
    const auto gains = randomGains(random, 0);
    ReferenceEqualizer reference(mode, 44100, gains.data());
    FilterBank left = reference.left, right = reference.right;
    const int frameBytes = channels * bits / 8;
    auto signal = randomBytes(static_cast<size_t>(frames) * frameBytes, random.next());
    auto expected = signal;
    reference.process(expected, frames, bits, channels);
    const FlushDenormalsScope flushDenormals;  // as processSampleBlock runs the paths
    uint8_t* p = signal.data();
    for (int length : blocks) {
        ASSERT_TRUE(runCascadeVisiting(edges, path, p, length, bits, channels, left, right))
            << what;
        p += length * frameBytes;
    }
    EXPECT_EQ(std::memcmp(signal.data(), expected.data(), signal.size()), 0) << what;
    expectSameHistory(left, reference.left, what);
    if (channels == 2) expectSameHistory(right, reference.right, what);
}

}  // namespace

TEST_P(FastCascade, MatchesTheReferenceOverRandomSplitsLayoutsAndFormats)
{
    const int rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 192000};
    TestRandom random(static_cast<uint64_t>(GetParam()) * 1000 + 11);
    for (int round = 0; round < 96; ++round) {
        const int mode = random.uniform(0, 5);
        const int rate = rates[random.uniform(0, 6)];
        const int bits = 8 * random.uniform(1, 4);
        const int channels = random.uniform(1, 2);
        const auto gains = randomGains(random, round % 4 == 3 ? 6 : 0);
        const std::string what = "round " + std::to_string(round) + " mode " +
                                 std::to_string(mode) + " rate " + std::to_string(rate) + " bits " +
                                 std::to_string(bits) + " channels " + std::to_string(channels);
        configure(mode, gains);
        ReferenceEqualizer reference(mode, rate, gains.data());

        // One long signal: the reference takes it whole, the fast path in pieces of 0, 1,
        // fewer than the band count, about the band count and long ones.
        const int frames = random.uniform(1, 3000);
        const int frameBytes = channels * bits / 8;
        auto signal = randomBytes(static_cast<size_t>(frames) * frameBytes, random.next());
        auto expected = signal;
        reference.process(expected, frames, bits, channels);

        for (int at = 0; at < frames;) {
            const int kind = random.uniform(0, 4);
            int length = kind == 0   ? 0
                         : kind == 1 ? 1
                         : kind == 2 ? random.uniform(2, 40)
                                     : random.uniform(1, 1200);
            if (length > frames - at) length = frames - at;
            ASSERT_EQ(processSampleBlock(pluginData, signal.data() + at * frameBytes, length, bits,
                                         channels, rate),
                      length);
            at += length;
        }
        ASSERT_EQ(signal, expected) << what;
        expectSameHistory(leftBank, reference.left, what);
        if (channels == 2) expectSameHistory(rightBank, reference.right, what);
    }
}

TEST_P(FastCascade, MonoBlocksBetweenStereoOnesKeepBothHistoriesExact)
{
    TestRandom random(5);
    const auto gains = randomGains(random, 0);
    configure(2, gains);  // 15 bands: an odd count leaves padding lanes in the top vector
    ReferenceEqualizer reference(2, 44100, gains.data());
    const struct {
        int frames, channels;
    } blocks[] = {{300, 2}, {7, 1}, {1, 2}, {500, 1}, {14, 2}, {64, 2}};
    for (const auto& b : blocks) {
        auto block = randomBytes(static_cast<size_t>(b.frames) * b.channels * 2, random.next());
        auto expected = block;
        reference.process(expected, b.frames, 16, b.channels);
        processSampleBlock(pluginData, block.data(), b.frames, 16, b.channels, 44100);
        ASSERT_EQ(block, expected) << b.frames << " " << b.channels;
    }
    expectSameHistory(leftBank, reference.left, "left");
    expectSameHistory(rightBank, reference.right, "right");
}

// New gains between blocks, with the path switched under them (the plain loop among them):
// each fast path keeps its own copy of the banks in its lanes from block to block, and must
// take the banks afresh after new gains or blocks on another path.
TEST(CascadeKernel, NewGainsReachTheNextBlockOnEveryPath)
{
    const CascadePath before = selectedCascadePath();
    std::vector<CascadePath> paths = fastPaths();
    paths.push_back(CascadePath::Reference);
    TestRandom random(77);
    leftBank = FilterBank{};
    rightBank = FilterBank{};
    auto gains = randomGains(random, 0);
    setCurrentMode(5);
    for (int band = 0; band < kMaxBands; ++band) bandGainDb[band] = gains[band];
    publishSettings();
    ReferenceEqualizer reference(5, 48000, gains.data());
    int32_t pluginData = 0;
    for (int block = 0; block < 60; ++block) {
        if (block % 3 == 2) {
            gains = randomGains(random, 0);
            for (int band = 0; band < kMaxBands; ++band) {
                bandGainDb[band] = gains[band];
                reference.left.setBandGain(band, gains[band]);
                reference.right.setBandGain(band, gains[band]);
            }
            publishSettings();
        }
        ASSERT_TRUE(
            selectCascadePath(paths[random.uniform(0, static_cast<int>(paths.size()) - 1)]));
        const int frames = random.uniform(1, 300);
        auto samples = randomBytes(static_cast<size_t>(frames) * 4, random.next());
        auto expected = samples;
        reference.process(expected, frames, 16, 2);
        processSampleBlock(pluginData, samples.data(), frames, 16, 2, 48000);
        ASSERT_EQ(samples, expected)
            << "block " << block << " on " << cascadePathName(selectedCascadePath());
    }
    selectCascadePath(before);
}

// A loud burst, then silence: the history must never hold a subnormal (each operation on
// one costs ~100 cycles), so it sinks to the bottom of the normal range and stays there, at
// a level no output can show, and the caller's MXCSR comes back unchanged.
TEST_P(FastCascade, SilenceAfterABurstNeverLeavesSubnormalsInTheHistory)
{
    configure(0, std::vector<double>(kMaxBands, 18.0));
    const unsigned controlBits = ~0x3Fu;  // not the sticky exception flags
    const unsigned mxcsr = _mm_getcsr() & controlBits;
    auto burst = randomBytes(2 * 2 * 4096, 21);
    processSampleBlock(pluginData, burst.data(), 4096, 16, 2, 44100);
    EXPECT_EQ(_mm_getcsr() & controlBits, mxcsr);

    auto historyIs = [](auto&& test) {
        for (const FilterBank* bank : {&leftBank, &rightBank})
            for (int band = 0; band < kMaxBands; ++band)
                for (int slot = 0; slot < 3; ++slot)
                    if (!test(bank->xState[band][slot]) || !test(bank->yState[band][slot]))
                        return false;
        return true;
    };
    std::vector<uint8_t> silence(2 * 2 * 4096);
    for (int block = 0; block < 360; ++block) {  // 33 s: down from about 1 to below 1e-300
        std::fill(silence.begin(), silence.end(), 0);
        processSampleBlock(pluginData, silence.data(), 4096, 16, 2, 44100);
        ASSERT_TRUE(historyIs([](double v) { return std::fpclassify(v) != FP_SUBNORMAL; }))
            << block;
    }
    EXPECT_TRUE(historyIs([](double v) { return std::fabs(v) < 1e-300; }));
    EXPECT_EQ(silence, std::vector<uint8_t>(silence.size(), 0));
}

INSTANTIATE_TEST_SUITE_P(Paths, FastCascade, ::testing::ValuesIn(fastPaths()),
                         [](const auto& info) { return std::string(cascadePathName(info.param)); });

// Each build ships one way of visiting the edges of the wavefront per path and lanes (the
// fill and drain visits of AVX2 run only on i686): every way on every path this machine
// has, for every layout (odd band counts leave padding lanes), format and channel count.
TEST(CascadeKernel, EveryWayOfVisitingTheEdgesMatchesThePlainLoop)
{
    const struct {
        EdgeVisits edges;
        const char* name;
    } visits[] = {{EdgeVisits::PerGroup, "per group"},
                  {EdgeVisits::WithFullSteps, "with full steps"},
                  {EdgeVisits::FillAndDrain, "fill and drain"}};
    TestRandom random(31);
    for (CascadePath path : fastPaths())
        for (const auto& visit : visits)
            for (int mode = 0; mode < kLayoutCount; ++mode)
                for (int bits : {8, 16, 24, 32})
                    for (int channels : {1, 2})
                        expectEdgeVisitsMatch(visit.edges, path, mode, bits, channels, random,
                                              std::string(cascadePathName(path)) + ", " +
                                                  visit.name + ", mode " + std::to_string(mode) +
                                                  ", " + std::to_string(bits) + " bits, " +
                                                  std::to_string(channels) + " channels");
}

TEST(CascadeKernel, StepsAsideWhereOnlyThePlainLoopApplies)
{
    FilterBank left{}, right{};
    std::vector<uint8_t> block = randomBytes(64, 1);
    const auto before = block;
    for (CascadePath path : fastPaths()) {
        EXPECT_FALSE(runCascade(path, block.data(), 16, 16, 2, left, right)) << "undesigned";
        left.design(0, 44100);
        right.design(5, 44100);
        EXPECT_FALSE(runCascade(path, block.data(), 16, 16, 2, left, right))
            << "band counts differ";
        EXPECT_TRUE(runCascade(path, block.data(), 16, 16, 1, left, right))
            << "mono needs one bank";
        left = FilterBank{};
        right = FilterBank{};
        block = before;
    }
    EXPECT_FALSE(runCascade(CascadePath::Reference, block.data(), 16, 16, 2, left, right));
    EXPECT_EQ(block, before);
}

TEST(CascadeKernel, PathSelection)
{
    const CascadePath before = selectedCascadePath();
    EXPECT_TRUE(cascadePathSupported(CascadePath::Sse2));
    EXPECT_EQ(selectCascadePath(CascadePath::Avx2), cascadePathSupported(CascadePath::Avx2));
    EXPECT_EQ(fastestCascadePath(),
              cascadePathSupported(CascadePath::Avx2) ? CascadePath::Avx2 : CascadePath::Sse2);
    EXPECT_TRUE(selectCascadePath(CascadePath::Reference));
    EXPECT_EQ(selectedCascadePath(), CascadePath::Reference);
    selectCascadePath(before);
}
