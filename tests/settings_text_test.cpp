/*
 * Checks the conversions between stored text and numbers, with no registry involved: decimal
 * parsing, wrapping of modes, gains to and from hundredths of a dB, and value names. Tables pair
 * inputs with results, and a final sweep feeds gainWritingHundredths into formatGainValue to show
 * that the two agree.
 */
#include "settings/settings_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>

TEST(SettingsText, ParsesLikeScanfDecimal)
{
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {
        {"4", true, 4},
        {" 3", true, 3},
        {"\t\n-12", true, -12},
        {"+7", true, 7},
        {"4x", true, 4},
        {"-1800", true, -1800},
        {"x4", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" + 5", false, 0},
        {"999999999", true, 999999999},
        {"99999999999", true, INT_MAX},
        {"-99999999999", true, INT_MIN},
    };
    for (const auto& c : cases) {
        int value = 0;
        EXPECT_EQ(parseDecimal(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(SettingsText, ReducesModeIntoTheLayouts)
{
    // The remainder by 6 is made non-negative: -7 leaves -1, which becomes 5, and INT_MIN leaves
    // -2, which becomes 4.
    const struct {
        int in, out;
    } cases[] = {{0, 0},  {5, 5},  {7, 1},       {12, 0},     {-1, 5},
                 {-6, 0}, {-7, 5}, {INT_MIN, 4}, {INT_MAX, 1}};
    for (const auto& c : cases) EXPECT_EQ(reduceMode(c.in), c.out) << c.in;
}

TEST(SettingsText, GainsAreStoredAsTruncatedHundredths)
{
    // Truncation is toward zero, so -0.4 hundredths become 0 with no minus sign. Writing does not
    // limit to 18 dB, but 1e12 stops at INT_MAX.
    const struct {
        double db;
        const char* text;
    } cases[] = {
        {9.0, "900"},         {-0.5, "-50"},  {-0.004, "0"},           {16.56, "1655"},
        {-18.0, "-1800"},     {18.0, "1800"}, {-1781 * 0.01, "-1780"}, {25.0, "2500"},
        {1e12, "2147483647"},
    };
    for (const auto& c : cases) {
        char text[16];
        formatGainValue(c.db, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.db;
    }
}

TEST(SettingsText, StoredGainsLoadWithinTheKnobsRange)
{
    const struct {
        int hundredths;
        double db;
    } cases[] = {
        {-1781, -17.81}, {250, 2.5},       {0, 0.0},         {1800, 18.0},
        {-1800, -18.0},  {1801, 18.0},     {2000, 18.0},     {10000, 18.0},
        {-99999, -18.0}, {99999999, 18.0}, {INT_MIN, -18.0},
    };
    for (const auto& c : cases) EXPECT_EQ(gainFromHundredths(c.hundredths), c.db) << c.hundredths;
}

TEST(SettingsText, BandValueNames)
{
    char name[8];
    formatBandValueName(0, name, sizeof name);
    EXPECT_STREQ(name, "EQ0");
    formatBandValueName(31, name, sizeof name);
    EXPECT_STREQ(name, "EQ31");
}

TEST(SettingsText, EveryHundredthCanBeWrittenExactly)
{
    // h * 0.01 alone would not do: for -1781 it is written as -1780, as the gain table above
    // expects.
    for (int h = -100000; h <= 100000; ++h) {
        const double gain = gainWritingHundredths(h);
        char text[16];
        formatGainValue(gain, text, sizeof text);
        ASSERT_EQ(std::atoi(text), h) << h;
        // The gain may differ from h * 0.01 only by a rounding-sized amount, about 7e-12 dB at
        // 1781.
        ASSERT_LE(std::abs(gain - h * 0.01), 4e-15 * (1 + std::abs(h))) << h;
    }
}
