// What a listener adds to a correction before it is fitted: more bass, more treble, a tilt.
// The shelves are the audio EQ cookbook's, designed at the fit's sample rate like a filter
// list's; the tilt is a straight line in dB over log frequency. Pure; any one thread.
#pragma once

#include <string>

#include "target_curve.h"

struct TargetAdjustments {
    double bassDb = 0;           // a low shelf at kBassShelfHz, Q kShelfQ
    double trebleDb = 0;         // a high shelf at kTrebleShelfHz, Q kShelfQ
    double tiltDbPerOctave = 0;  // positive: brighter, pivoting about kTiltPivotHz
};

// The bass shelf's corner and slope match the bass boost that published corrections offer.
inline constexpr double kBassShelfHz = 105, kTrebleShelfHz = 10000, kShelfQ = 0.7;
inline constexpr double kTiltPivotHz = 1000;
// How far the settings program and the tuner let a listener take them.
inline constexpr double kShelfLimitDb = 20, kTiltLimitDbPerOctave = 3;

// The adjustments' sum at hz.
double adjustmentDb(const TargetAdjustments& adjustments, double hz, int sampleRate);

// The curve with the adjustments added, at hz.
double adjustedCurveAt(const TargetCurve& curve, const TargetAdjustments& adjustments, double hz,
                       int sampleRate);

// "bass +6.0 dB, tilt -0.5 dB/octave" for what is set; "" when nothing is.
std::string describeAdjustments(const TargetAdjustments& adjustments);
