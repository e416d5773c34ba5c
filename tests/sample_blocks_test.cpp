/*
 * Runs blocks of PCM bytes through processSampleBlock and checks them against worked values,
 * limits that must hold and the output of ReferenceEqualizer. The module keeps its state in
 * globals (the two banks, the current mode, the band gains), so the fixture resets them before
 * each test. Settings go in through setGains, which ends by publishing them, and the next block
 * takes them up, even an empty one. The filters carry history, so a comparison holds only while
 * both sides have seen the same blocks since their banks were fresh.
 */
#include "engine/sample_blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/equalizer_settings.h"
#include "engine/filter_bank.h"
#include "engine/pcm_format.h"
#include "harness/test_signals.h"
#include "reference_block.h"

namespace {

// Every test starts from the state at load: layout 5, all gains 0 dB, banks undesigned.
class SampleBlocks : public ::testing::Test {
protected:
    // Stays 0 while the rate is 0 and reads 1 once a block has designed the banks. SetUp does not
    // reset it, so a test that calls SetUp in a loop carries it over.
    int32_t pluginData = 0;

    void SetUp() override
    {
        leftBank = FilterBank{};
        rightBank = FilterBank{};
        setGains(5, {});
    }

    static void setGains(int mode, std::vector<double> gains)
    {
        // Pads a short list with 0 dB, so that {3.0} also clears whatever an earlier call left in
        // the other bands.
        gains.resize(kMaxBands, 0.0);
        setCurrentMode(mode);
        for (int band = 0; band < kMaxBands; ++band) bandGainDb[band] = gains[band];
        // Comes after the mode and all the gains are in place, so that what is published is one
        // whole set.
        publishSettings();
    }

    static std::vector<double> currentGains()
    {
        std::vector<double> gains(kMaxBands);
        for (int band = 0; band < kMaxBands; ++band) gains[band] = bandGainDb[band];
        return gains;
    }

    int process(std::vector<uint8_t>& block, int frames, int bits, int channels, int rate)
    {
        return processSampleBlock(pluginData, block.data(), frames, bits, channels, rate);
    }
};

std::vector<uint8_t> pcm16(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    // Low byte first, as the samples lie in a block: -2 becomes FE FF.
    for (int v : values)
        bytes.push_back(static_cast<uint8_t>(v)), bytes.push_back(static_cast<uint8_t>(v >> 8));
    return bytes;
}

}  // namespace

TEST(ClipToPcm, LimitsNaNAndTruncation)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        int32_t out;
    } cases[] = {
        {32767.0, 32767},
        {32767.0000001, 32767},
        {32766.9999, 32766},
        {-32767.0, -32767},
        {-32767.00001, -32767},
        {-40000.0, -32767},
        {inf, 32767},
        {-inf, -32767},
        {std::nan(""), -32767},
        {0.999, 0},
        {-0.999, 0},
        {-1.5, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(clipToPcm(c.v, 32767.0), c.out) << c.v;
    // Half a step above the largest int32_t: the limit has to act before the conversion, which
    // could not hold a larger value.
    EXPECT_EQ(clipToPcm(2147483647.5, 2147483647.0), 2147483647);
    EXPECT_EQ(clipToPcm(-3e9, 2147483647.0), -2147483647);
}

TEST_F(SampleBlocks, IdentityBanksMoveEverySampleOneStepTowardSilence)
{
    // A rate of 0 leaves the banks undesigned, and an undesigned bank returns its input:
    // what remains is the asymmetric scaling, in then out.
    auto block = pcm16({32767, 1, -1, -32768, 0, 1000});
    EXPECT_EQ(process(block, 3, 16, 2, 0), 3);
    // In by 1/32768 and out by 32767: 1 becomes 0.99997 and truncates to 0, 1000 becomes 999.97
    // and gives 999, and -32768 is exactly -1.0 and gives -32767.
    EXPECT_EQ(block, pcm16({32766, 0, 0, -32767, 0, 999}));
    EXPECT_EQ(pluginData, 0);

    std::vector<uint8_t> bytes = {0, 255, 127, 129, 128, 1};
    process(bytes, 6, 8, 1, 0);
    // Centred on 128: 0 is -128, scales to -127 and is stored as 1; 127 is -1, truncates to 0 and
    // is stored as 128.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 254, 128, 128, 128, 2}));

    std::vector<uint8_t> wide = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};  // 24-bit max, min
    process(wide, 1, 24, 2, 0);
    EXPECT_EQ(wide, (std::vector<uint8_t>{0xFE, 0xFF, 0x7F, 0x01, 0x00, 0x80}));
}

TEST_F(SampleBlocks, FirstBlockDesignsForItsRateEvenWhenEmpty)
{
    std::vector<uint8_t> none;
    EXPECT_EQ(process(none, 0, 16, 2, 48000), 0);
    EXPECT_EQ(pluginData, 1);
    EXPECT_EQ(leftBank.usedBands, 32);
    EXPECT_EQ(banksSampleRate(), 48000);

    auto block = pcm16({5, 6});
    const auto before = block;
    // A negative count is handed back as it came and no sample is touched.
    EXPECT_EQ(process(block, -4, 16, 2, 48000), -4);
    EXPECT_EQ(block, before);
}

TEST_F(SampleBlocks, SilenceStaysSilentAtAnyGain)
{
    for (double gain : {-18.0, 18.0}) {
        // Drops the banks and history of the previous gain; pluginData is put back separately
        // below.
        SetUp();
        setGains(4, std::vector<double>(kMaxBands, gain));
        pluginData = 0;
        std::vector<uint8_t> block16(2 * 2 * 576, 0), block8(2 * 576, 128);
        process(block16, 576, 16, 2, 96000);
        EXPECT_EQ(block16, std::vector<uint8_t>(block16.size(), 0));
        pluginData = 0;
        process(block8, 576, 8, 2, 8000);
        EXPECT_EQ(block8, std::vector<uint8_t>(block8.size(), 128));
    }
}

TEST_F(SampleBlocks, EveryFormatIsBitExactAgainstTheReference)
{
    const struct {
        int mode, rate, bits, channels;
    } cases[] = {
        {0, 44100, 16, 2}, {5, 48000, 16, 1}, {2, 22050, 8, 2},  {3, 11025, 8, 1},
        {4, 96000, 24, 2}, {1, 8000, 24, 1},  {5, 44100, 32, 2}, {0, 192000, 32, 1},
    };
    TestRandom random(7);
    for (const auto& c : cases) {
        SetUp();
        std::vector<double> gains(kMaxBands);
        for (double& g : gains) g = random.uniform(-1800, 1800) * 0.01;
        setGains(c.mode, gains);
        ReferenceEqualizer reference(c.mode, c.rate, gains.data());

        // The four lengths run one after another through the same banks, so every block after the
        // first also checks that the history carries over a block boundary exactly.
        for (int frames : {1, 17, 576, 1000}) {
            auto block =
                randomBytes(static_cast<size_t>(frames) * c.channels * c.bits / 8, random.next());
            auto expected = block;
            reference.process(expected, frames, c.bits, c.channels);
            EXPECT_EQ(process(block, frames, c.bits, c.channels, c.rate), frames);
            ASSERT_EQ(block, expected)
                << c.mode << " " << c.rate << " " << c.bits << " " << c.channels;
        }
    }
}

TEST_F(SampleBlocks, LoudBoostClipsWithoutWrapping)
{
    setGains(5, std::vector<double>(kMaxBands, 18.0));
    auto block = randomBytes(2 * 2 * 4096, 3);
    process(block, 4096, 16, 2, 44100);
    int clippedHigh = 0, clippedLow = 0;
    for (size_t i = 0; i < block.size(); i += 2) {
        const int16_t s = static_cast<int16_t>(block[i] | block[i + 1] << 8);
        // The lowest output is -32767; -32768 could come only from a sum that wrapped or from an
        // uneven limit.
        ASSERT_NE(s, -32768);
        clippedHigh += s == 32767;
        clippedLow += s == -32767;
    }
    EXPECT_GT(clippedHigh, 0);
    EXPECT_GT(clippedLow, 0);

    std::vector<uint8_t> bytes = randomBytes(4096, 4);
    process(bytes, 4096, 8, 1, 44100);
    // The 8-bit floor is -127 + 128 = 1, so a 0 would mean a wrapped sample.
    for (uint8_t u : bytes) ASSERT_NE(u, 0);
}

TEST_F(SampleBlocks, MonoBlocksLeaveTheRightHistoryAlone)
{
    auto stereo = randomBytes(2 * 2 * 64, 5);
    process(stereo, 64, 16, 2, 44100);
    const FilterBank right = rightBank;
    auto mono = randomBytes(2 * 64, 6);
    process(mono, 64, 16, 1, 44100);
    // Compares the whole bank byte for byte, so a change to its gains or coefficients would show
    // as well as one to its history.
    EXPECT_EQ(std::memcmp(&rightBank, &right, sizeof right), 0);
    // Shows that the left bank did filter samples; otherwise the comparison above would prove
    // little.
    EXPECT_NE(leftBank.xState[0][0], 0.0);
}

TEST_F(SampleBlocks, OtherFormatsAreLeftUntouched)
{
    const struct {
        int bits, channels;
    } cases[] = {{12, 2}, {20, 1}, {64, 2}, {16, 3}, {8, 6}, {16, 0}, {24, -1}};
    for (const auto& c : cases) {
        // Room for 100 frames of the widest case: 64-bit stereo takes 1600 bytes.
        auto block = randomBytes(4096, 8);
        const auto before = block;
        EXPECT_EQ(process(block, 100, c.bits, c.channels, 44100), 100);
        EXPECT_EQ(block, before) << c.bits << " " << c.channels;
    }
}

TEST_F(SampleBlocks, BanksFollowRateLayoutAndGainChanges)
{
    std::vector<uint8_t> none;
    process(none, 0, 16, 2, 44100);
    EXPECT_EQ(leftBank.usedBands, 32);

    process(none, 0, 16, 2, 48000);  // a new rate redesigns
    EXPECT_EQ(banksSampleRate(), 48000);

    setGains(0, {6.0, 0.0, -3.0});  // a new layout redesigns, then takes its gains
    process(none, 0, 16, 2, 48000);
    EXPECT_EQ(leftBank.usedBands, 10);
    EXPECT_EQ(rightBank.designedMode, 0);

    // A published gain reaches the very next block, which then matches a bank built with it.
    auto gains = currentGains();
    gains[2] = 9.0;
    setGains(0, gains);
    // A fresh reference can match here because the blocks before this one were empty and left no
    // history in the module's banks.
    ReferenceEqualizer reference(0, 48000, gains.data());
    auto block = randomBytes(2 * 2 * 300, 9);
    auto expected = block;
    reference.process(expected, 300, 16, 2);
    process(block, 300, 16, 2, 48000);
    EXPECT_EQ(block, expected);
    EXPECT_EQ(pluginData, 1);
}

TEST_F(SampleBlocks, WildGainsStayClippedAndTheAudioRecoversWithSaneOnes)
{
    // "99999999" hundredths from the registry: the coefficients overflow to inf and NaN.
    setGains(0, {999999.99, 0.0, 1e6});
    auto block = randomBytes(2 * 2 * 576, 12);
    process(block, 576, 16, 2, 44100);
    for (size_t i = 0; i < block.size(); i += 2) {
        const int16_t s = static_cast<int16_t>(block[i] | block[i + 1] << 8);
        ASSERT_GE(s, -32767);
    }

    // The reference starts with zero history, so equality below requires that the infinities and
    // NaNs of the wild block are gone from the module's filter state, not just from its
    // coefficients.
    setGains(0, {3.0});
    ReferenceEqualizer reference(0, 44100, currentGains().data());
    block = randomBytes(2 * 2 * 576, 13);
    auto expected = block;
    reference.process(expected, 576, 16, 2);
    process(block, 576, 16, 2, 44100);
    EXPECT_EQ(block, expected);
}

TEST_F(SampleBlocks, LowRatesRingOutToSilence)
{
    // At 8 to 32 kHz the top bands lie at or above half the rate; loud noise through every
    // layout must still die away once the input falls silent.
    for (int rate : {8000, 11025, 22050, 32000}) {
        for (int mode : {0, 5}) {
            SetUp();
            setGains(mode, std::vector<double>(kMaxBands, 18.0));
            auto noise = randomBytes(2 * 2 * 4096, static_cast<uint64_t>(rate + mode));
            process(noise, 4096, 16, 2, rate);
            std::vector<uint8_t> silence(2 * 2 * rate);
            for (int second = 0; second < 20; ++second) {
                // The block is filtered in place and now holds the ringing, which must not be fed
                // back in as input.
                std::fill(silence.begin(), silence.end(), 0);
                process(silence, rate, 16, 2, rate);
            }
            // Holds the last of the twenty seconds; ringing in the earlier ones is allowed. Exact
            // zero is reachable because truncation takes everything below one step to 0.
            EXPECT_EQ(silence, std::vector<uint8_t>(silence.size(), 0)) << rate << " " << mode;
        }
    }
}
