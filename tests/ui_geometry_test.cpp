// The window's pixel geometry, natively: pointer to band and gain, gain to knob, labels.
#include <gtest/gtest.h>

#include <string>

#include "engine/equalizer_settings.h"
#include "ui/window_geometry.h"

TEST(WindowGeometry, ClientWidthIs25PixelsPerBandForEveryLayout)
{
    // The band counts are 10, 11, 15, 16, 31 and 32; for example 31 * 25 = 775.
    const int expected[kLayoutCount] = {250, 275, 375, 400, 775, 800};
    for (int mode = 0; mode < kLayoutCount; ++mode)
        EXPECT_EQ(clientWidthForBands(bandCountTable[mode]), expected[mode]) << mode;
}

TEST(WindowGeometry, PointerColumnSelectsItsStrip)
{
    // The columns sit on both sides of strip borders. Nothing is clamped: 800 gives 32, one past
    // the largest layout, so callers must reject bands their layout lacks.
    const struct {
        unsigned x;
        int band;
    } cases[] = {
        {0, 0}, {24, 0}, {25, 1}, {249, 9}, {250, 10}, {799, 31}, {800, 32}, {65535, 2621},
    };
    for (const auto& c : cases) EXPECT_EQ(bandAtX(c.x), c.band) << c.x;
}

TEST(WindowGeometry, PointerRowSetsGainAndKnob)
{
    // Each row is worth 0.36 dB. Row 1 gives 17.64, whose knob position comes out just under 1 and
    // truncates to 0. Row 101 would give -18.36 and is held at -18, knob row 100.
    const struct {
        unsigned y;
        double gain;
        int knobTop;
    } cases[] = {
        {0, 18.0, 0},      {1, 17.64, 0},     {25, 9.0, 25},     {50, 0.0, 50},
        {100, -18.0, 100}, {101, -18.0, 100}, {149, -18.0, 100}, {65535, -18.0, 100},
    };
    for (const auto& c : cases) {
        const double gain = gainAtY(c.y, maxGainDb);
        EXPECT_DOUBLE_EQ(gain, c.gain) << c.y;
        EXPECT_EQ(knobTopForGain(gain, maxGainDb), c.knobTop) << c.y;
    }
    // EXPECT_DOUBLE_EQ tolerates a few units in the last place, so these two rows are compared
    // again without tolerance.
    EXPECT_EQ(gainAtY(50, maxGainDb), 0.0);  // exactly, so a flat band sits on the line
    EXPECT_EQ(gainAtY(25, maxGainDb), 9.0);
}

// Truncation leaves the knob one pixel above the pointer at exactly these heights.
TEST(WindowGeometry, KnobLandsOnePixelHighAtTheseHeightsOnly)
{
    // Gathering the rows in one string makes a failure show the whole set, so a change in the
    // order of the floating-point operations is easy to spot.
    std::string high;
    for (unsigned y = 0; y <= 149; ++y) {
        const int top = knobTopForGain(gainAtY(y, maxGainDb), maxGainDb);
        if (y > 100) {
            EXPECT_EQ(top, 100) << y;
        } else if (top != static_cast<int>(y)) {
            EXPECT_EQ(top, static_cast<int>(y) - 1) << y;
            high += std::to_string(y) + " ";
        }
    }
    EXPECT_EQ(high, "1 2 3 7 8 14 29 45 57 58 90 91 ");
}

TEST(WindowGeometry, KnobLabelAndStripRectangles)
{
    // Knobs start 2 pixels into their strip: 2 + 25 * 31 = 777.
    EXPECT_EQ(knobLeft(0), 2);
    EXPECT_EQ(knobLeft(31), 777);
    const PixelRect label = labelRect(5);
    EXPECT_EQ(label.left, 127);
    EXPECT_EQ(label.top, 114);
    EXPECT_EQ(label.right, 147);
    EXPECT_EQ(label.bottom, 140);
    // Label and knob share the centre column 12 + 25 i.
    EXPECT_EQ((label.left + label.right) / 2, knobLeft(5) + kKnobWidth / 2);
    const PixelRect strip = bandStripRect(5);
    EXPECT_EQ(strip.left, 125);
    EXPECT_EQ(strip.top, 0);
    EXPECT_EQ(strip.right, 150);
    // The lowest knob starts at row 100 and is 11 high, so the strip ends at 111, three rows above
    // the labels at 114.
    EXPECT_EQ(strip.bottom, 111);
    // The strip covers the knob's whole travel and stops above the labels.
    EXPECT_GE(strip.bottom, knobTopForGain(-maxGainDb, maxGainDb) + kKnobHeight);
    EXPECT_LE(strip.bottom, label.top);
}

TEST(WindowGeometry, LabelTexts)
{
    // The same band index has a different label in each layout, so mode and band are both needed;
    // the longest labels here take five characters plus the terminator.
    char text[16];
    const struct {
        int mode, band;
        const char* label;
    } cases[] = {
        {0, 0, "32"},     {0, 9, "16K"},   {2, 7, "630"},    {5, 18, "1K"},  {5, 19, "1.25K"},
        {4, 22, "3.15K"}, {3, 10, "1.6K"}, {5, 29, "12.5K"}, {5, 31, "20K"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(bandLabelText(c.mode, c.band, text, sizeof text), c.label);
}
