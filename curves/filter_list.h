// Parametric filter lists ("Preamp: -6.6 dB", "Filter 1: ON PK Fc 49 Hz Gain 7.2 dB Q 0.26")
// and their response through the audio EQ cookbook's biquads (R. Bristow-Johnson, "Cookbook
// formulae for audio EQ biquad filter coefficients"). Pure.
#pragma once

#include <vector>

#include "text_lines.h"

enum class FilterShape { peaking, lowShelf, highShelf };

struct ParametricFilter {
    FilterShape shape;
    double hz, gainDb;
    double q;  // when bandwidthOctaves is 0
    double bandwidthOctaves;
};

struct TargetCurve;
struct CurveError;

// 20 log10 |H(e^jw)| of one filter at hz, designed at sampleRate.
double filterResponseDb(const ParametricFilter& filter, double hz, int sampleRate);
// The preamp plus every filter's response.
double filterListDb(const std::vector<ParametricFilter>& filters, double preampDb, double hz,
                    int sampleRate);

// Reads a whole list (lines of Preamp, Filter, blanks and # comments) and evaluates it on a
// grid of 1/48 octave from 10 Hz up to just below half the rate (at most 24 kHz).
bool parseFilterList(const std::vector<TextLine>& lines, int sampleRate, TargetCurve& curve,
                     CurveError& error);
