// The tuner's response plot as pixels: which curves to draw, the axes' ranges and marks, and
// every curve as a polyline in the plot's rectangle. The window only strokes what this gives.
// Pure (no Win32 types); any one thread.
#pragma once

#include <string>
#include <vector>

#include "curves/band_fit.h"
#include "settings/stored_settings.h"

struct Curve {
    std::vector<double> hz, db;
};

// What the plot shows: the target at the fitted level, the fitted response, the response of
// the settings stored now, and the fitted response's peak. Empty curves are not drawn.
struct PlotCurves {
    Curve target, fit, stored;
    double rangeLowHz = 0, rangeHighHz = 0;  // the fit's range; what lies outside is shaded
    bool hasPeak = false;
    Peak peak{0, 0};
};

// The target at the fitted level over its span, and the fitted response.
void addFit(PlotCurves& curves, const TargetCurve& target, const FitOptions& options,
            const FitResult& result);
// The cascade's response for stored settings at the sample rate.
Curve storedCurve(const StoredSettings& stored, int sampleRate);

struct PixelPoint {
    int x, y;
};
struct PixelRect {
    int left, top, right, bottom;
};
struct AxisMark {
    int pixel;          // x for frequencies, y for levels
    std::string label;  // "20", "1k", "+6", "0"
};

struct PlotGeometry {
    PixelRect frame;  // the area inside the axes; curves stay inside it
    double lowHz, highHz, lowDb, highDb;
    std::vector<AxisMark> hzMarks, dbMarks;
    std::vector<PixelPoint> target, fit, stored;
    PixelRect shadedLow, shadedHigh;  // outside the fit's range (empty: left == right)
    PixelPoint peak;

    int x(double hz) const;
    int y(double db) const;
};

// The geometry in `area` (the whole plot control's client area), leaving room for labels of
// labelWidth x labelHeight pixels (the widest label in the window's font). The frequency axis
// runs 20 Hz - 20 kHz; the level axis spans everything plotted, at least -6 to +6 dB, in
// steps of 3, 6 or 12 dB with no more marks than fit at two label heights apart.
PlotGeometry plotGeometry(const PlotCurves& curves, PixelRect area, int labelWidth,
                          int labelHeight);
