// Response plots as SVG files that a browser shows as they are: a log-frequency axis from
// 20 Hz to 20 kHz (and a little beyond) with grid lines, a dB axis, curves, point marks and
// a legend. Pure.
#pragma once

#include <string>
#include <vector>

struct PlotSeries {
    enum class Style { line, dashed, points, dots, centreMarks };
    std::string name;    // in the legend
    std::string colour;  // an SVG colour, e.g. "#1f77b4"
    Style style;
    std::vector<double> hz, db;
};

struct Plot {
    std::string title;
    std::vector<PlotSeries> series;
    double rangeLowHz = 0, rangeHighHz = 0;  // when set, what lies outside is shaded
};

// The whole SVG document. The dB axis spans every value plotted (at least -6 to +6 dB),
// in steps of 3 or 6 dB.
std::string renderSvg(const Plot& plot);
