// Fitting the band gains of a layout to a target curve through the cascade's exact response.
//
// The error is measured in dB on a grid of 1/48 octave over the range (where the target has
// points), after removing the constant that minimises it: the target's level is free. The
// level is then chosen so that the fitted response peaks at maxBoostDb over the range. The
// fit is a bounded Levenberg-Marquardt on the squared dB error with the analytic Jacobian of
// GridResponse, gains within +-18 dB; it is deterministic (fixed start, fixed order). Pure.
#pragma once

#include <string>
#include <vector>

#include "cascade_response.h"
#include "target_curve.h"

struct FitOptions {
    int mode = 4;
    int sampleRate = 44100;
    double maxBoostDb = 0.0;
    double lowHz = 20.0, highHz = 16000.0;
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
    BandGains fitted, copied;  // the fit, and the curve copied at the centres for comparison
    FitError fitError, copyError;
    Peak fitPeak, copyPeak;
    std::vector<double> gridHz, targetDb;  // the target on the grid, at the fitted level
    int iterations;                        // model evaluations, for the benchmark
};

// The log grid of the range: 1/48 octave or finer, both ends included.
std::vector<double> logGrid(double lowHz, double highHz);

// The peak of a response over a log grid, refined between grid points by a parabola.
Peak responsePeak(const std::vector<double>& hz, const std::vector<double>& db);

// False with a message when the target has no point inside the range.
bool fitBands(const TargetCurve& target, const FitOptions& options, FitResult& result,
              std::string& error);

// Gains rounded to hundredths within +-18 dB, as they will be stored and loaded.
BandGains storedGains(const double* gainsDb, int bands);
