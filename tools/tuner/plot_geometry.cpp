/*
 * Turns response curves in hertz and decibels into pixel positions for one plot rectangle. addFit
 * and storedCurve supply the curves; plotGeometry then settles the frame and both axis ranges
 * before it maps a mark, curve or shaded region, because x() and y() read those fields.
 * Frequencies map logarithmically without a clamp, so polyline filters them first, while levels
 * are clamped to the axis.
 */
#include "plot_geometry.h"

#include <algorithm>
#include <cmath>

#include "curves/response_plots.h"

namespace {

constexpr double kLowHz = 20, kHighHz = 20000;

Curve fromSeries(const PlotSeries& series) { return Curve{series.hz, series.db}; }

std::string hzLabel(double hz)
{
    return hz >= 1000 ? std::to_string(static_cast<int>(hz / 1000)) + "k"
                      : std::to_string(static_cast<int>(hz));
}

std::string dbLabel(int db) { return db > 0 ? "+" + std::to_string(db) : std::to_string(db); }

// Widens low and high in place, skipping the same points polyline skips, so that nothing undrawn
// stretches the level axis.
void extend(const Curve& curve, double& low, double& high)
{
    for (size_t i = 0; i < curve.hz.size(); ++i)
        if (curve.hz[i] >= kLowHz && curve.hz[i] <= kHighHz && std::isfinite(curve.db[i])) {
            low = std::min(low, curve.db[i]);
            high = std::max(high, curve.db[i]);
        }
}

std::vector<PixelPoint> polyline(const PlotGeometry& g, const Curve& curve)
{
    std::vector<PixelPoint> points;
    for (size_t i = 0; i < curve.hz.size(); ++i) {
        if (curve.hz[i] < kLowHz || curve.hz[i] > kHighHz || !std::isfinite(curve.db[i])) continue;
        const PixelPoint p{g.x(curve.hz[i]), g.y(curve.db[i])};
        // Consecutive points that round to the same pixel become one, so a dense curve gives no
        // repeated vertices.
        if (points.empty() || p.x != points.back().x || p.y != points.back().y) points.push_back(p);
    }
    return points;
}

}  // namespace

void addFit(PlotCurves& curves, const TargetCurve& target, const FitOptions& options,
            const FitResult& result)
{
    // The target with its adjustments, moved by the constant the fit moved it by, over its
    // span below the highest frequency the rate measures.
    curves.target = fromSeries(fittedTarget(target, options, result, kLowHz, kHighHz));
    const CascadeResponse cascade(options.mode, options.sampleRate);
    curves.fit =
        fromSeries(responseSeries(cascade, result.fitted.gainDb, "", "", PlotSeries::Style::line));
    curves.rangeLowHz = result.range.lowHz;
    curves.rangeHighHz = result.range.highHz;
    curves.hasPeak = true;
    curves.peak = result.fitPeak;
}

Curve storedCurve(const StoredSettings& stored, int sampleRate)
{
    const CascadeResponse cascade(stored.mode, sampleRate);
    return fromSeries(responseSeries(cascade, stored.gainDb, "", "", PlotSeries::Style::line));
}

int PlotGeometry::x(double hz) const
{
    const double t = std::log(hz / lowHz) / std::log(highHz / lowHz);
    // The last column is right - 1: with left 50 and right 251, 20 Hz lands on 50, 20 kHz on 250
    // and 200 Hz, a third of the way, on 117.
    return frame.left + static_cast<int>(std::lround(t * (frame.right - 1 - frame.left)));
}

int PlotGeometry::y(double db) const
{
    const double t = (highDb - std::clamp(db, lowDb, highDb)) / (highDb - lowDb);
    return frame.top + static_cast<int>(std::lround(t * (frame.bottom - 1 - frame.top)));
}

PlotGeometry plotGeometry(const PlotCurves& curves, PixelRect area, int labelWidth, int labelHeight)
{
    PlotGeometry g{};
    const int gap = std::max(2, labelHeight / 3);
    g.frame = {area.left + labelWidth + 2 * gap, area.top + labelHeight / 2 + gap,
               area.right - labelWidth / 2 - gap, area.bottom - labelHeight - 2 * gap};
    // A tiny control could turn the frame inside out; two pixels each way keep the mapping from
    // running backwards.
    g.frame.right = std::max(g.frame.right, g.frame.left + 2);
    g.frame.bottom = std::max(g.frame.bottom, g.frame.top + 2);
    g.lowHz = kLowHz;
    g.highHz = kHighHz;

    // Starting from -6 and 6 keeps the span above zero even without curves; y() divides by it.
    double low = -6, high = 6;
    for (const Curve* c : {&curves.target, &curves.fit, &curves.stored}) extend(*c, low, high);
    const int marksRoom = std::max(2, (g.frame.bottom - g.frame.top) / (2 * labelHeight));
    // For levels from -7 to 10 with room for 4, step 3 needs 7 intervals and step 6 needs 4, so
    // the axis runs from -12 to 12. Doubling stops at 48 even if the marks are still crowded.
    int step = 3;
    while (step < 48 && (std::ceil(high / step) - std::floor(low / step)) > marksRoom) step *= 2;
    g.lowDb = std::floor(low / step) * step;
    g.highDb = std::ceil(high / step) * step;
    // Both ends are multiples of the step on either side of zero, so one mark is exactly 0.
    for (int db = static_cast<int>(g.highDb); db >= g.lowDb; db -= step)
        g.dbMarks.push_back({g.y(db), dbLabel(db)});
    for (double decade = 10; decade <= 10000; decade *= 10)
        for (double m : {2.0, 5.0, 10.0})
            if (decade * m >= kLowHz && decade * m <= kHighHz)
                g.hzMarks.push_back({g.x(decade * m), hzLabel(decade * m)});

    g.target = polyline(g, curves.target);
    g.fit = polyline(g, curves.fit);
    g.stored = polyline(g, curves.stored);
    // Both regions start with no width and stay so where the range reaches the axis end or, for
    // the upper one, is still 0.
    g.shadedLow = g.shadedHigh = {g.frame.left, g.frame.top, g.frame.left, g.frame.bottom};
    if (curves.rangeLowHz > kLowHz) g.shadedLow.right = g.x(curves.rangeLowHz);
    if (curves.rangeHighHz > 0 && curves.rangeHighHz < kHighHz)
        g.shadedHigh = {g.x(curves.rangeHighHz), g.frame.top, g.frame.right, g.frame.bottom};
    if (curves.hasPeak) g.peak = {g.x(curves.peak.hz), g.y(curves.peak.db)};
    return g;
}
