// Fitting the band gains of a layout to a target curve through the cascade's exact response.
//
// The error is measured in dB on a grid of 1/48 octave over the range (where the target has
// points, below half the rate), after removing the constant that minimises it: the target's
// level is free. The level is then chosen so that the fitted response peaks at maxBoostDb over
// the range. Above the highest band centre of the range only the skirts of the top bands
// reach: a target rising there would set the level and take every band down with it (and with
// the gains the cascade's ripple between centres), so there the response is held at maxBoostDb
// instead, the level set below, unless following fits both the range and the part below better.
// Where the bands at +18 dB raise the response by less than half their range (toward half the
// rate and 0 Hz every peaking band returns to 0 dB), no setting can follow the target or hold a
// peak: there the error weighs less, the more so the less the bands reach, and the peak
// and the reported error leave those parts out. The fit is a bounded Levenberg-Marquardt on the
// squared dB error with the analytic Jacobian of GridResponse, gains within +-18 dB; it is
// deterministic (fixed start, fixed order). Pure.
#pragma once

#include <string>
#include <vector>

#include "cascade_response.h"
#include "target_adjustments.h"
#include "target_curve.h"

struct FitOptions {
    int mode = 4;
    int sampleRate = 44100;
    double maxBoostDb = 0.0;
    double lowHz = 20.0, highHz = 16000.0;
    TargetAdjustments adjustments;  // added to the target before it is fitted
};

// Responses are measured up to just below half the rate.
double highestMeasuredHz(int sampleRate);

// The bands shape the response where all of them at +18 dB raise it by at least this much.
inline constexpr double kShapedReachDb = 9.0;

// A stretch of frequencies, both ends included.
struct FrequencySpan {
    double lowHz, highHz;
};

// The error of a response against the target over the range, after the best constant.
struct FitError {
    double rmsDb, maxDb;
};

struct Peak {
    double db, hz;
};

// A set of gains as the plug-in stores them: hundredths, and the gains they load as.
struct BandGains {
    int hundredths[kMaxBands];
    double gainDb[kMaxBands];
};

struct FitResult {
    BandGains fitted, copied;      // the fit, and the curve copied at the centres for comparison
    FitError fitError, copyError;  // over the range, without the weak spans
    Peak fitPeak, copyPeak;        // likewise
    FrequencySpan range;           // the range asked, within the target's points and the rate
    std::vector<FrequencySpan> weakSpans;  // where the bands reach less than kShapedReachDb
    Peak weakPeak;                         // the fitted response's peak there, if any
    double targetShiftDb;  // what the adjusted target was moved by: its fitted level
    int iterations;        // model evaluations, for the benchmark
};

// The log grid of the range: 1/48 octave or finer, both ends included.
std::vector<double> logGrid(double lowHz, double highHz);

// The peak of a response over a log grid, refined between grid points by a parabola.
Peak responsePeak(const std::vector<double>& hz, const std::vector<double>& db);

// False with a message when the target has no point inside the range, the range lies at or
// above half the rate, the bands shape no part of it, the target is not finite (or beyond
// +-1000 dB) there, or maxBoostDb lies below the peak of every band at -18 dB.
bool fitBands(const TargetCurve& target, const FitOptions& options, FitResult& result,
              std::string& error);

// The error of the cascade at gainsDb against the adjusted target over lowHz-highHz (within
// the target's points, below half the rate), after the best constant: fits over different
// ranges compared on a common one.
FitError responseError(const TargetCurve& target, const FitOptions& options, const double* gainsDb,
                       double lowHz, double highHz);

// Gains rounded to hundredths within +-18 dB, as they will be stored and loaded.
BandGains storedGains(const double* gainsDb, int bands);
