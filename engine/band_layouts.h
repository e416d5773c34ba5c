// The six band layouts: band counts, bandwidths and the nominal label frequencies.
// Constant data plus the rule that turns a label frequency into knob text; no state.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kLayoutCount = 6;
inline constexpr int kMaxBands = 32;

inline constexpr int32_t bandCountTable[kLayoutCount] = {10, 11, 15, 16, 31, 32};

// Label frequencies, band 0 first; 0 in every slot at or beyond the band count.
inline constexpr int32_t labelHz[kLayoutCount][kMaxBands] = {
    {32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
    {16, 32, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000},
    {25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000},
    {16, 25, 40, 63, 100, 160, 250, 400, 630, 1000, 1600, 2500, 4000, 6300, 10000, 16000},
    {20,   25,   32,   40,   50,   63,    80,    100,   125,  160,  200,
     250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000},
    {16,   20,   25,   32,   40,   50,   63,    80,    100,   125,  160,
     200,  250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000,
     2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000},
};

inline bool isValidLayout(int mode) { return mode >= 0 && mode < kLayoutCount; }

// 1 octave for layouts 0-1, 2/3 for 2-3, 1/3 for 4-5, each the double that the division gives.
double bandwidthOctaves(int mode);
// Every band's Q: 1 / (2^(bw/2) - 2^(-bw/2)).
double bandQ(int mode);

// Filter centres: 1000 Hz divided by whole steps of 2^bw until it falls below the first
// label (so the band labelled 1000 sits at 1000 Hz in every layout), then multiplied up by
// 2^bw band by band. The filter design steps the same way, so these are its very doubles.
double lowestCentreHz(int mode);
double bandCentreHz(int mode, int band);

// Writes the label for hz into text (at most five characters for every table value) and
// returns text. The decimal point is always '.', whatever the locale.
char* formatBandLabel(uint32_t hz, char* text, size_t size);
