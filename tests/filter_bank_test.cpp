/*
 * Checks the equalizer's filter bank from two sides: the coefficients a design yields, and the
 * samples that come out of it. The helpers start from a zeroed bank, design it for a layout and
 * rate, and work back from its coefficients to centre frequencies and levels in dB. Gains are set
 * after the design, since a new design starts again from flat bands and empty history. Tests that
 * demand identical bits compare doubles with EXPECT_EQ or whole objects with memcmp; those that
 * check against a formula allow a small tolerance.
 */
#include "engine/filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "engine/two_pi.h"
#include "harness/test_signals.h"

namespace {

// cosw holds the cosine of the centre's angle per sample, 2 pi f / rate, so acos gives the angle
// back and the scale turns it into Hz. At 48000 Hz an angle of 0.1309 is 1000 Hz. acos ends at pi,
// so the result cannot exceed half the rate.
double centreHz(const FilterBank& bank, int band, int sampleRate)
{
    return std::acos(bank.cosw[band]) * sampleRate / kTwoPi;
}

// |H| in dB of one band at frequency hz: y = b0 x + a1 (x1 - y1) + b2 x2 + negA2 y2.
double bandResponseDb(const FilterBank& bank, int band, double hz, int sampleRate)
{
    // z1 is a delay of one sample at this frequency, z2 a delay of two.
    const std::complex<double> z1 = std::polar(1.0, -kTwoPi * hz / sampleRate), z2 = z1 * z1;
    const auto& fb = bank.feedback[band];
    const auto& ff = bank.feedforward[band];
    // Collecting the y terms of the difference equation on the left gives this quotient. a1 stands
    // in both parts because it multiplies x1 - y1, and negA2 is subtracted because it is stored
    // with its sign already turned. Pass-through coefficients (b0 = 1, the rest 0) give h = 1,
    // which is 0 dB.
    const auto h = (ff.b0 + fb.a1 * z1 + ff.b2 * z2) / (1.0 + fb.a1 * z1 - fb.negA2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

FilterBank designed(int mode, int sampleRate)
{
    FilterBank bank{};
    bank.design(mode, sampleRate);
    return bank;
}

}  // namespace

TEST(FilterBank, OctaveLayoutCentresStepByOctavesFrom31Hz)
{
    const FilterBank bank = designed(0, 44100);
    ASSERT_EQ(bank.usedBands, 10);
    EXPECT_EQ(bank.designedMode, 0);
    for (int band = 0; band < 10; ++band)
        EXPECT_NEAR(centreHz(bank, band, 44100), 31.25 * std::pow(2.0, band),
                    1e-6 * std::pow(2.0, band));
}

TEST(FilterBank, BandLabelled1000IsCentredAt1000HzInEveryLayout)
{
    // Index of the 1000 Hz band in each layout, by mode. In mode 0 it is band 5, as 31.25 * 2^5 =
    // 1000; in mode 5 it is band 18, so band 0 lies 18 thirds, or 6 octaves, below.
    const int bandOf1000[kLayoutCount] = {5, 6, 8, 9, 17, 18};
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        const FilterBank bank = designed(mode, 48000);
        EXPECT_EQ(bank.usedBands, bandCountTable[mode]);
        EXPECT_EQ(labelHz[mode][bandOf1000[mode]], 1000);
        EXPECT_NEAR(centreHz(bank, bandOf1000[mode], 48000), 1000.0, 1e-6) << mode;
    }
    EXPECT_NEAR(centreHz(designed(5, 48000), 0, 48000), 1000.0 / std::pow(2.0, 6.0), 1e-6);
}

TEST(FilterBank, GainAtCentreIsTheBandGain)
{
    // 30 dB lies beyond the 18 dB used elsewhere here: the bank must apply the gain it is given
    // without clamping it.
    for (double gain : {-18.0, -6.5, 0.0, 3.0, 18.0, 30.0}) {
        FilterBank bank = designed(4, 44100);
        bank.setBandGain(17, gain);
        EXPECT_NEAR(bandResponseDb(bank, 17, centreHz(bank, 17, 44100), 44100), gain, 1e-9) << gain;
    }
}

TEST(FilterBank, FreshDesignPassesInputThroughUpToRounding)
{
    FilterBank bank = designed(5, 44100);
    TestRandom random(1);
    for (int n = 0; n < 1000; ++n) {
        const double x = random.uniform(-32768, 32767) / 32768.0;
        // At 0 dB the numerator and denominator of each band are equal, but the recursion still
        // rounds, so the output is only nearly the input.
        EXPECT_NEAR(bank.processSample(x), x, 1e-12);
    }
}

TEST(FilterBank, EachBandIsExactlyItsDifferenceEquation)
{
    // One band written out with its own history; the bank must give the same bits.
    FilterBank bank = designed(0, 44100);
    bank.setBandGain(0, 12.0);
    FilterBank single = bank;
    // Both banks are copied before any sample has run, so the history is empty. Cutting usedBands
    // to 1 ends the cascade after band 0 and leaves the coefficients alone.
    single.usedBands = 1;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const auto& fb = bank.feedback[0];
    const auto& ff = bank.feedforward[0];
    TestRandom random(2);
    for (int n = 0; n < 500; ++n) {
        const double x = random.uniform(-32768, 32767) / 32768.0;
        // The order of these additions is part of the test: regrouping them, or fusing a multiply
        // with an add, can change the last bit and fail the exact comparison below.
        double y = (x1 - y1) * fb.a1;
        y = y + fb.negA2 * y2;
        y = y + x * ff.b0;
        y = y + x2 * ff.b2;
        // The older values must be moved on first: x2 takes x1 before x1 is overwritten, and y2
        // takes y1 likewise.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        ASSERT_EQ(single.processSample(x), y) << n;
    }
}

TEST(FilterBank, InvalidDesignsLeaveTheBankAsItWas)
{
    FilterBank bank = designed(2, 44100);
    bank.setBandGain(3, 6.0);
    // One sample puts something into the history; without it, a rejected design that still cleared
    // the history could go unnoticed.
    bank.processSample(0.5);
    const FilterBank before = bank;
    // Modes just past either end of the table (6 and -1), then a zero and a negative rate with a
    // valid mode.
    for (auto [mode, rate] : {std::pair{6, 44100}, {-1, 44100}, {3, 0}, {3, -48000}}) {
        bank.design(mode, rate);
        EXPECT_EQ(std::memcmp(&bank, &before, sizeof bank), 0) << mode << " " << rate;
    }
}

TEST(FilterBank, UndesignedBankPassesInputThrough)
{
    FilterBank bank{};
    for (double x : {0.0, 0.25, -1.0, 0.999}) EXPECT_EQ(bank.processSample(x), x);
}

TEST(FilterBank, GainChangeKeepsHistoryAndIgnoresBandsOutsideTheSlots)
{
    FilterBank bank = designed(0, 44100);
    for (int n = 0; n < 10; ++n) bank.processSample(0.1 * n);
    const FilterBank before = bank;
    bank.setBandGain(-1, 6.0);
    // The slots run from 0 to 31, so -1 and 32 are the nearest indexes outside them.
    bank.setBandGain(32, 6.0);
    EXPECT_EQ(std::memcmp(&bank, &before, sizeof bank), 0);
    bank.setBandGain(4, 6.0);
    // A gain may change while audio runs. Clearing the history here would make a jump in the
    // signal, so only coefficients may move; the check on b0 shows that they did.
    EXPECT_EQ(std::memcmp(bank.xState, before.xState, sizeof bank.xState), 0);
    EXPECT_EQ(std::memcmp(bank.yState, before.yState, sizeof bank.yState), 0);
    EXPECT_NE(bank.feedforward[4].b0, before.feedforward[4].b0);
}

// A bank redesigned for fewer bands, with history and other gains behind it, must filter
// exactly as one designed for those bands from the start: no slot beyond the layout and no
// old history takes part.
TEST(FilterBank, SmallerLayoutFiltersExactlyLikeAFreshDesign)
{
    FilterBank reused = designed(5, 44100);
    // Fills the slots beyond the ten bands of the next design too, so that anything left in them
    // would show in the output.
    for (int band = 0; band < 32; ++band) reused.setBandGain(band, 5.0);
    for (int n = 0; n < 10; ++n) reused.processSample(0.3);
    reused.design(0, 44100);
    FilterBank fresh = designed(0, 44100);
    for (int band = 0; band < 10; ++band) {
        // Gains from -4.5 to 4.5 dB in steps of 1: each band differs and none is flat.
        reused.setBandGain(band, band - 4.5);
        fresh.setBandGain(band, band - 4.5);
    }
    TestRandom random(3);
    for (int n = 0; n < 2000; ++n) {
        const double x = random.uniform(-32768, 32767) / 32768.0;
        ASSERT_EQ(reused.processSample(x), fresh.processSample(x)) << n;
    }
    // Compares the history of the unused slots as well, which the samples alone would not reveal.
    EXPECT_EQ(std::memcmp(reused.xState, fresh.xState, sizeof fresh.xState), 0);
    EXPECT_EQ(std::memcmp(reused.yState, fresh.yState, sizeof fresh.yState), 0);
}

// Neighbouring centres lie the layout's bandwidth apart: an octave (10 and 11 bands), two
// thirds (15, 16) or a third of an octave (31, 32).
TEST(FilterBank, NeighbouringCentresLieTheLayoutsBandwidthApart)
{
    const double octaves[kLayoutCount] = {1.0, 1.0, 2.0 / 3.0, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        // At 96000 Hz even the highest centre, 1000 * 2^(13/3) = 20159 Hz, is far below half the
        // rate, so every band has a real centre to compare.
        const FilterBank bank = designed(mode, 96000);
        ASSERT_EQ(bank.bandsBelowNyquist, bank.usedBands);
        for (int band = 1; band < bank.usedBands; ++band)
            EXPECT_NEAR(centreHz(bank, band, 96000) / centreHz(bank, band - 1, 96000),
                        std::pow(2.0, octaves[mode]), 1e-9)
                << mode << " " << band;
    }
}

TEST(FilterBank, EveryBandIsStableAtEveryRateAndBandsAboveHalfTheRatePassThrough)
{
    const int bandOf1000[kLayoutCount] = {5, 6, 8, 9, 17, 18};
    // Denominator 1 + a1 z^-1 - negA2 z^-2: stable when |negA2| < 1 and |a1| < 1 - negA2.
    for (int rate : {8000, 11025, 22050, 32000, 44100, 48000, 96000}) {
        for (int mode = 0; mode < kLayoutCount; ++mode) {
            int belowHalf = 0;
            // Counts the centres below half the rate by comparing twice the centre with the rate.
            // The 0.999 keeps rounding from deciding a centre exactly at half: 4000 Hz at 8000
            // gives 8000 < 7992, which is false.
            for (int band = 0; band < bandCountTable[mode]; ++band)
                belowHalf +=
                    2000.0 * std::pow(2.0, bandwidthOctaves(mode) * (band - bandOf1000[mode])) <
                    rate * 0.999;
            for (double gain : {-18.0, 0.0, 18.0}) {
                FilterBank bank = designed(mode, rate);
                ASSERT_EQ(bank.bandsBelowNyquist, belowHalf) << rate << " " << mode;
                for (int band = 0; band < bank.usedBands; ++band) bank.setBandGain(band, gain);
                for (int band = 0; band < bank.usedBands; ++band) {
                    const auto& fb = bank.feedback[band];
                    const auto& ff = bank.feedforward[band];
                    // Centres rise with the index, so the bands to be passed through are the last
                    // ones. They must hold exact pass-through values even after setBandGain was
                    // called on them.
                    if (band >= belowHalf) {
                        EXPECT_TRUE(ff.b0 == 1.0 && ff.b2 == 0.0 && fb.a1 == 0.0 &&
                                    fb.negA2 == 0.0);
                    } else {
                        EXPECT_LT(std::abs(fb.negA2), 1.0) << rate << " " << mode << " " << band;
                        EXPECT_LT(std::abs(fb.a1), 1.0 - fb.negA2)
                            << rate << " " << mode << " " << band;
                    }
                }
            }
        }
    }
    EXPECT_EQ(designed(5, 44100).bandsBelowNyquist, 32);
    EXPECT_EQ(designed(0, 8000).bandsBelowNyquist,
              7);  // 31.25 ... 2000 Hz; 4000 Hz is half the rate
}
