// The report's maths against the engine itself: centres, the predicted cascade response,
// and tone measurements through the engine's block path (the DLL's, natively).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/equalizer_settings.h"
#include "engine/sample_blocks.h"
#include "host/band_response.h"
#include "test_signals.h"

TEST(BandResponse, CentresAreTheBankDesignsOwn)
{
    for (int mode = 0; mode < kLayoutCount; ++mode)
        for (int rate : {8000, 44100, 48000}) {
            const double zero[kMaxBands] = {};
            const FilterBank bank = designBank(mode, rate, zero);
            for (int band = 0; band < bank.usedBands; ++band) {
                const double hz = bandCentreHz(mode, band);
                if (hz >= rate / 2.0) continue;  // above Nyquist cos(w) names an alias
                EXPECT_NEAR(std::acos(bank.cosw[band]) * rate / 6.283185307179586, hz, hz * 1e-9) << mode;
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
                EXPECT_NEAR(row.measured.leftDb, row.predictedDb, 0.01) << mode << " " << rate << " " << row.band;
                EXPECT_NEAR(row.measured.rightDb, row.predictedDb, 0.01) << mode << " " << rate << " " << row.band;
            }
        }
}

// Centres above Nyquist are measured at their alias; those on 0 Hz or Nyquist are not.
TEST(BandResponse, BandsAboveNyquistAreMeasuredAtTheirAlias)
{
    const int mode = 1, rate = 8000;  // 4K on Nyquist, 8K and 16K alias to 0 Hz
    double gains[kMaxBands] = {};
    setCurrentMode(mode);
    for (int band = 0; band < bandCountTable[mode]; ++band) {
        gains[band] = band % 2 ? 6.0 : -4.5;
        bandGainDb[band].store(gains[band]);
    }
    publishSettings();
    int32_t pluginData = 0;
    const auto rows = buildReport(mode, gains, rate, 576, [&](int32_t* samples, int frames, int sampleRate) {
        processSampleBlock(pluginData, samples, frames, 32, 2, sampleRate);
    });
    for (const ReportRow& row : rows) {
        if (row.centreHz == 4000 || row.centreHz == 8000 || row.centreHz == 16000) {
            EXPECT_TRUE(std::isnan(row.measured.leftDb)) << row.band;
            continue;
        }
        EXPECT_NEAR(row.measured.leftDb, row.predictedDb, 0.01) << row.band;
    }
    const std::string table = formatReport(mode, rate, rows);
    EXPECT_NE(table.find("  16K   16000.00    -4.50"), std::string::npos) << table;
    EXPECT_NE(table.find("n/a", table.find("  16K")), std::string::npos) << table;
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
