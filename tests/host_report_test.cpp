// The report's maths against the engine itself: centres, the predicted cascade response,
// and tone measurements through the engine's block path (the DLL's, natively).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"
#include "engine/two_pi.h"
#include "harness/test_signals.h"
#include "host/band_response.h"

TEST(BandResponse, CentresAreTheBankDesignsOwn)
{
    for (int mode = 0; mode < kLayoutCount; ++mode)
        for (int rate : {8000, 44100, 48000}) {
            const double zero[kMaxBands] = {};
            const FilterBank bank = designBank(mode, rate, zero);
            for (int band = 0; band < bank.usedBands; ++band) {
                const double hz = bandCentreHz(mode, band);
                if (hz >= rate / 2.0) continue;  // above Nyquist cos(w) names an alias
                EXPECT_NEAR(std::acos(bank.cosw[band]) * rate / kTwoPi, hz, hz * 1e-9) << mode;
                if (labelHz[mode][band] == 1000) {
                    EXPECT_NEAR(hz, 1000.0, 1e-9);
                }
            }
        }
}

TEST(BandResponse, OneBandPredictsItsGainAtItsCentre)
{
    for (int mode : {0, 3, 5})
        for (double gain : {-18.0, -3.5, 0.0, 6.0, 18.0}) {
            double gains[kMaxBands] = {};
            const int band = bandCountTable[mode] / 2;
            gains[band] = gain;
            const FilterBank bank = designBank(mode, 44100, gains);
            EXPECT_NEAR(cascadeResponseDb(bank, bandCentreHz(mode, band), 44100), gain, 1e-9);
            // A band far away passes unchanged.
            EXPECT_NEAR(cascadeResponseDb(bank, bandCentreHz(mode, 0), 44100), 0.0, 0.05);
        }
}

TEST(BandResponse, MeasuredThroughTheBlockPathMatchesPredicted)
{
    TestRandom random(5);
    for (int mode : {1, 4})
        for (int rate : {44100, 48000}) {
            double gains[kMaxBands] = {};
            setCurrentMode(mode);
            for (int band = 0; band < bandCountTable[mode]; ++band) {
                gains[band] = random.uniform(-1800, 1800) * 0.01;
                bandGainDb[band].store(gains[band]);
            }
            publishSettings();
            int32_t pluginData = 0;
            const BlockProcessor process = [&](int32_t* samples, int frames, int sampleRate) {
                processSampleBlock(pluginData, samples, frames, 32, 2, sampleRate);
            };
            const auto rows = buildReport(mode, gains, rate, 576, process);
            ASSERT_EQ(rows.size(), static_cast<size_t>(bandCountTable[mode]));
            for (const ReportRow& row : rows) {
                EXPECT_FALSE(row.measured.clipped);
                EXPECT_NEAR(row.measured.leftDb, row.predictedDb, 0.01)
                    << mode << " " << rate << " " << row.band;
                EXPECT_NEAR(row.measured.rightDb, row.predictedDb, 0.01)
                    << mode << " " << rate << " " << row.band;
            }
        }
}

namespace {

BlockProcessor engineProcessor(int mode, const double* gains, int32_t& pluginData)
{
    setCurrentMode(mode);
    for (int band = 0; band < kMaxBands; ++band)
        bandGainDb[band].store(band < bandCountTable[mode] ? gains[band] : 0.0);
    publishSettings();
    pluginData = 0;
    return [&pluginData](int32_t* samples, int frames, int sampleRate) {
        processSampleBlock(pluginData, samples, frames, 32, 2, sampleRate);
    };
}

}  // namespace

// A band at or above Nyquist passes its input through, and a sine at its centre would be
// heard as an alias: such bands show n/a, every other band is measured as predicted.
TEST(BandResponse, BandsAtOrAboveNyquistAreNotMeasured)
{
    for (int mode : {1, 4})
        for (int rate : {8000, 22050}) {
            double gains[kMaxBands] = {};
            for (int band = 0; band < bandCountTable[mode]; ++band)
                gains[band] = band % 2 ? 6.0 : -4.5;
            int32_t pluginData;
            const auto rows =
                buildReport(mode, gains, rate, 576, engineProcessor(mode, gains, pluginData));
            const std::string table = formatReport(mode, rate, rows);
            int skipped = 0;
            for (const ReportRow& row : rows) {
                if (row.centreHz >= rate / 2.0 - 1e-6) {
                    ++skipped;
                    EXPECT_TRUE(std::isnan(row.predictedDb) && std::isnan(row.measured.leftDb) &&
                                std::isnan(row.measured.rightDb))
                        << mode << " " << rate << " band " << row.band;
                    continue;
                }
                EXPECT_NEAR(row.measured.leftDb, row.predictedDb, 0.01)
                    << mode << " " << rate << " band " << row.band;
            }
            EXPECT_GT(skipped, 0) << mode << " " << rate;
            if (mode == 4 && rate == 8000) {
                // 4K to 20K: eight bands.
                EXPECT_EQ(skipped, 8);
                EXPECT_NE(
                    table.find("   5K    5039.68    -4.50        n/a         n/a         n/a"),
                    std::string::npos)
                    << table;
            }
        }
}

// The tone level comes from the cascade's peak, and only the measured part of each tone
// counts: neither +18 dB in every band nor the loud history a file leaves in the banks is
// a clip. A processor that does clip is still caught.
TEST(BandResponse, OnlyAClipInTheMeasuredPartCounts)
{
    const int mode = 4, rate = 44100;  // where a loud file's history rang into band 0
    double gains[kMaxBands];
    std::fill(gains, gains + kMaxBands, 18.0);
    int32_t pluginData;
    const BlockProcessor process = engineProcessor(mode, gains, pluginData);
    std::vector<int32_t> loud(2 * 48000);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i / 2) % 200 < 100 ? INT32_MAX : INT32_MIN;
    process(loud.data(), 48000, rate);  // what the end of a loud file leaves in the banks
    for (const ReportRow& row : buildReport(mode, gains, rate, 576, process)) {
        EXPECT_FALSE(row.measured.clipped) << "band " << row.band;
        EXPECT_NEAR(row.measured.leftDb, row.predictedDb, 0.01) << "band " << row.band;
    }

    const double flat[kMaxBands] = {};
    const auto rows = buildReport(0, flat, 44100, 576, [](int32_t* samples, int frames, int) {
        for (int i = 0; i < 2 * frames; ++i)
            samples[i] = static_cast<int32_t>(
                std::clamp<int64_t>(int64_t{samples[i]} * 8, INT32_MIN, INT32_MAX));
    });
    for (const ReportRow& row : rows) EXPECT_TRUE(row.measured.clipped) << row.band;
}

TEST(BandResponse, TableHasOneLinePerBand)
{
    std::vector<ReportRow> rows = {{0, "32", 31.25, 3.0, 3.1, {3.1, 3.1, false}},
                                   {1, "1.6K", 1587.4, -18.0, -17.5, {-17.5, -17.49, true}},
                                   {2, "16K", 16000, 0.0, -1e-9, {NAN, -INFINITY, false}}};
    EXPECT_EQ(formatReport(0, 44100, rows),
              "Layout 0 (3 bands), 44100 Hz: response at each band's centre in dB\n"
              "band  label  centre Hz   stored  predicted  measured L  measured R\n"
              "   0     32      31.25     3.00      3.100       3.100       3.100\n"
              "   1   1.6K    1587.40   -18.00    -17.500     -17.500     -17.490  clipped\n"
              "   2    16K   16000.00     0.00      0.000         n/a        -inf\n");
}
