// Target curves as users bring them, read from their text: a "GraphicEQ:" line, a list of
// parametric filters (evaluated with the audio EQ cookbook's biquads at a sample rate), or a
// table with a frequency column. Pure; any one thread.
#pragma once

#include <string>
#include <vector>

#include "filter_list.h"

// A curve in dB at rising frequencies. A filter list also keeps its filters, so that the
// curve is evaluated exactly at any frequency rather than between grid points.
struct TargetCurve {
    std::vector<double> hz, db;
    int firstLine = 0;  // the line the points start on, for messages about the whole curve
    std::vector<ParametricFilter> filters;
    double preampDb = 0;
    int sampleRate = 0;  // of the filters; 0 for a curve given as points
};

// What is wrong with a text, and where: line numbers count from 1.
struct CurveError {
    int line = 0;
    std::string message;
};

struct TargetOptions {
    std::string column;      // a table's column; empty: "equalization" if present, else the second
    int sampleRate = 44100;  // for evaluating filter lists
};

// Recognises the format by the content and reads the curve. False with the error on any
// fault: no points, frequencies not rising, a number that is not one or not finite, an
// unknown filter type, a column that does not exist.
bool parseTargetCurve(const std::string& text, const TargetOptions& options, TargetCurve& curve,
                      CurveError& error);

// The curve's value at hz: a filter list's response there, or straight lines in dB over log
// frequency between points with the end values held beyond them.
double curveAt(const TargetCurve& curve, double hz);
