/*
 * Checks the band layout tables, the label formatter and the state the settings hold before any
 * test runs. Namespace-scope constants read the shared settings atomics during start-up, and the
 * first test compares those copies, so its result doesn't depend on test order. The other tests
 * walk the label rows mode by mode, using the band count table to tell used entries from padding.
 */
#include "engine/band_layouts.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/equalizer_settings.h"

namespace {
// Captured during static initialisation, before any test can change the settings.
const int modeAtLoad = currentMode.load();
const int bandCountAtLoad = bandCount.load();
const bool flatAtLoad = [] {
    for (const auto& gain : bandGainDb)
        if (gain.load() != 0.0) return false;
    return true;
}();
}  // namespace

// What the plug-in holds before any settings are loaded: the largest layout, every band flat.
TEST(BandLayouts, StateAtLoadIsTheLargestLayoutFlat)
{
    EXPECT_EQ(modeAtLoad, 5);
    EXPECT_EQ(bandCountAtLoad, 32);
    EXPECT_TRUE(flatAtLoad);
}

TEST(BandLayouts, RowsHoldTheirBandCountOfRisingLabelsThenZeros)
{
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        for (int band = 0; band < kMaxBands; ++band) {
            if (band < bandCountTable[mode]) {
                // Band 0 is compared with 0, so the first label must be positive; the strict
                // comparison also rejects duplicates.
                EXPECT_GT(labelHz[mode][band], band ? labelHz[mode][band - 1] : 0)
                    << mode << "/" << band;
            } else {
                EXPECT_EQ(labelHz[mode][band], 0) << mode << "/" << band;
            }
        }
        // Modes 0 to 3 end at 16 kHz, later ones at 20 kHz.
        EXPECT_EQ(labelHz[mode][bandCountTable[mode] - 1], mode < 4 ? 16000 : 20000);
    }
}

TEST(BandLayouts, LabelText)
{
    const struct {
        uint32_t hz;
        const char* text;
    } cases[] = {
        {0, "0"},       {16, "16"},     {63, "63"},     {630, "630"},     {999, "999"},
        {1000, "1K"},   {16000, "16K"}, {20000, "20K"}, {1250, "1.25K"},  {3150, "3.15K"},
        {1600, "1.6K"}, {2500, "2.5K"}, {6300, "6.3K"}, {12500, "12.5K"},
    };
    // From 1000 up the label is in thousands without trailing zeros: 1600 gives 1.6K, 1250 gives
    // 1.25K.
    for (const auto& c : cases) {
        char text[16];
        EXPECT_STREQ(formatBandLabel(c.hz, text, sizeof text), c.text) << c.hz;
    }
}

TEST(BandLayouts, EveryTableLabelFitsFiveCharacters)
{
    for (int mode = 0; mode < kLayoutCount; ++mode)
        for (int band = 0; band < bandCountTable[mode]; ++band) {
            char text[16];
            EXPECT_LE(std::string(formatBandLabel(labelHz[mode][band], text, sizeof text)).size(),
                      5u);
        }
}
