// Parametric filters as equalizer configs write them ("Preamp: -6.6 dB", "Filter 1: ON PK Fc
// 49 Hz Gain 7.2 dB Q 0.26", "Filter: ON HP Fc 30 Hz", "Filter: ON LS 6dB Fc 100 Hz Gain 4 dB")
// and their response through the biquads of R. Bristow-Johnson's "Cookbook formulae for audio
// EQ biquad filter coefficients" (the audio EQ cookbook). Pure.
#pragma once

#include <string>
#include <vector>

#include "text/text_lines.h"

enum class FilterShape {
    peaking,
    lowShelf,
    highShelf,
    lowPass,
    highPass,
    bandPass,
    notch,
    allPass
};

struct ParametricFilter {
    FilterShape shape;
    double hz, gainDb;
    double q;                 // when bandwidthOctaves and shelfSlope are 0
    double bandwidthOctaves;  // BW in octaves, as the cookbook's BW
    double shelfSlope = 0;    // a shelf's S (1: as steep as it stays monotonic)
};

// The range a listener's value may have; beyond it a file is taken to be wrong, not extreme.
constexpr double kMaxInputDb = 60;
constexpr double kMinInputHz = 1, kMaxInputHz = 200000;
constexpr double kMinQ = 0.01, kMaxQ = 100;

// A message about a curve's text, at its line.
using CurveMessage = LineMessage;

// 20 log10 |H(e^jw)| of one filter at hz, designed at sampleRate; a notch's zero is held at
// -240 dB so that the curve stays finite.
double filterResponseDb(const ParametricFilter& filter, double hz, int sampleRate);
// The preamp plus every filter's response.
double filterListDb(const std::vector<ParametricFilter>& filters, double preampDb, double hz,
                    int sampleRate);

// One "Filter N:" line's body ("ON PK Fc 105 Hz Gain -2.7 dB Q 0.70"). False with the error
// at line on a fault; on is false for an OFF filter.
bool parseFilter(const std::string& body, int line, int sampleRate, ParametricFilter& filter,
                 bool& on, CurveMessage& error);

// Where a list is evaluated: 1/48 octave from 10 Hz up to just below half the rate (at most
// 24 kHz).
std::vector<double> filterListGrid(int sampleRate);
