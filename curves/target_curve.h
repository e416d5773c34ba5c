// Target curves as users bring them, read from their text: an equalizer config (Preamp,
// Filter and GraphicEQ lines, its filters evaluated with the audio EQ cookbook's biquads at a
// sample rate) or a table with a frequency column; UTF-8 or UTF-16. Pure; any one thread.
#pragma once

#include <string>
#include <vector>

#include "filter_list.h"

using CurveError = CurveMessage;

// A curve in dB at rising frequencies. A config with filters also keeps them, so that the
// curve is evaluated exactly at any frequency rather than between grid points; its GraphicEQ
// lines, if any, are summed into graphicHz/graphicDb and added to them.
struct TargetCurve {
    std::vector<double> hz, db;
    int firstLine = 0;  // the line the points start on, for messages about the whole curve
    std::vector<ParametricFilter> filters;
    double preampDb = 0;
    int sampleRate = 0;  // of the filters; 0 for a curve given as points
    std::vector<double> graphicHz, graphicDb;
    // What was read otherwise than written (points sorted, lines skipped), one line each.
    std::vector<CurveMessage> warnings;
};

struct TargetOptions {
    std::string column;      // a table's column; empty: "equalization" if present, else the second
    int sampleRate = 44100;  // for evaluating filters
};

// Recognises the format by the content and reads the curve. False with the error on any
// fault: no points, a number that is not one, not finite or out of range (values beyond
// +-60 dB, frequencies outside 1 Hz to 200 kHz, Q outside 0.01 to 100), an unknown filter type
// or line, a column that does not exist or is the frequency's.
bool parseTargetCurve(const std::string& text, const TargetOptions& options, TargetCurve& curve,
                      CurveError& error);

// The curve's value at hz: its filters' response there (plus its GraphicEQ's), or straight
// lines in dB over log frequency between points with the end values held beyond them.
double curveAt(const TargetCurve& curve, double hz);
