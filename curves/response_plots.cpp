/*
 * Gathers gains, fit results and measured levels into Plot values; the SVG text itself is made
 * elsewhere. The three plot builders take their curves and marks from the same few series makers,
 * which ask a CascadeResponse for the level at each frequency. Gain arrays are indexed by band, so
 * they must hold an entry for each band of the cascade they are used with. The order in which
 * series are pushed matters: it is the order of drawing and of the legend.
 */
#include "response_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The fitted curve and its centre marks share one colour, so that they read as one thing.
const char kFitColour[] = "#1f5fbf";
const char kCopyColour[] = "#e07b00";
const char kTargetColour[] = "#7a7a7a";

// 1/48 octave below half the rate, and every band's centre, so that the curve passes through
// the narrow notches and peaks of the top bands where the marks are.
std::vector<double> plotGrid(const CascadeResponse& cascade)
{
    std::vector<double> hz = logGrid(15, 21000);
    for (int band = 0; band < cascade.bands(); ++band) hz.push_back(cascade.centreHz(band));
    // The centres are filtered together with the grid, so a band centred at or above this limit,
    // or below 15 Hz, adds no point.
    const double top = highestMeasuredHz(cascade.sampleRate());
    hz.erase(std::remove_if(hz.begin(), hz.end(), [&](double f) { return f >= top || f < 15; }),
             hz.end());
    // A line series is joined in the order of its points; with the centres left at the end the
    // curve would run back across the plot. A centre that equals a grid point stays twice, which
    // does no harm as both get the same level.
    std::sort(hz.begin(), hz.end());
    return hz;
}

}  // namespace

PlotSeries responseSeries(const CascadeResponse& cascade, const double* gainsDb,
                          const std::string& name, const std::string& colour,
                          PlotSeries::Style style)
{
    PlotSeries s{name, colour, style, plotGrid(cascade), {}};
    for (double hz : s.hz) s.db.push_back(cascade.responseDb(gainsDb, hz));
    return s;
}

PlotSeries centreMarks(const CascadeResponse& cascade, const double* gainsDb,
                       const std::string& name, const std::string& colour)
{
    PlotSeries s{name, colour, PlotSeries::Style::centreMarks, {}, {}};
    for (int band = 0; band < cascade.bands(); ++band) {
        // A band that does not filter has a gain without effect, so a mark for it would suggest a
        // response that is not there.
        if (!cascade.filters(band)) continue;
        s.hz.push_back(cascade.centreHz(band));
        s.db.push_back(gainsDb[band]);
    }
    return s;
}

PlotSeries fittedTarget(const TargetCurve& target, const FitOptions& options,
                        const FitResult& result, double lowHz, double highHz)
{
    // The name stays empty here; fitPlot fills it in with the adjustments and the shift.
    PlotSeries curve{"", kTargetColour, PlotSeries::Style::line, {}, {}};
    // Outside its own points the target would be held at its end values, so the grid is cut to the
    // target's span rather than drawing that flat part. The target must have at least one point.
    for (double hz : logGrid(lowHz, highHz))
        if (hz >= target.hz.front() && hz <= target.hz.back() &&
            hz < highestMeasuredHz(options.sampleRate)) {
            curve.hz.push_back(hz);
            curve.db.push_back(
                adjustedCurveAt(target, options.adjustments, hz, options.sampleRate) +
                result.targetShiftDb);
        }
    return curve;
}

Plot fitPlot(const TargetCurve& target, const FitOptions& options, const FitResult& result,
             const std::string& title)
{
    const CascadeResponse cascade(options.mode, options.sampleRate);
    // The target (with its adjustments) drawn at the level the fit put it at, over its span.
    const std::string adjusted = describeAdjustments(options.adjustments);
    char targetName[160];
    // With 6 dB of bass and a shift of -3.2 dB this reads "target with bass +6.0 dB, moved by
    // -3.20 dB".
    snprintf(targetName, sizeof targetName, "target%s%s, moved by %+.2f dB",
             adjusted.empty() ? "" : " with ", adjusted.c_str(), result.targetShiftDb);
    PlotSeries curve = fittedTarget(target, options, result, 15, 21000);
    curve.name = targetName;
    char fitName[96], copyName[96];
    snprintf(fitName, sizeof fitName, "fitted: %.2f dB RMS, %.2f dB max", result.fitError.rmsDb,
             result.fitError.maxDb);
    snprintf(copyName, sizeof copyName, "copied at the centres: %.2f dB RMS, %.2f dB max",
             result.copyError.rmsDb, result.copyError.maxDb);
    Plot plot{title, {curve}, result.range.lowHz, result.range.highHz};
    // The target went in first and so lies beneath the responses; the marks come last and stay on
    // top.
    plot.series.push_back(responseSeries(cascade, result.fitted.gainDb, fitName, kFitColour,
                                         PlotSeries::Style::line));
    plot.series.push_back(responseSeries(cascade, result.copied.gainDb, copyName, kCopyColour,
                                         PlotSeries::Style::dashed));
    plot.series.push_back(
        centreMarks(cascade, result.fitted.gainDb, "fitted gain at each centre", kFitColour));
    return plot;
}

Plot settingsPlot(const CascadeResponse& cascade, const double* gainsDb, const std::string& title)
{
    Plot plot{title, {}};
    plot.series.push_back(
        responseSeries(cascade, gainsDb, "response", kFitColour, PlotSeries::Style::line));
    plot.series.push_back(centreMarks(cascade, gainsDb, "stored gain at each centre", kFitColour));
    return plot;
}

Plot measuredPlot(const CascadeResponse& cascade, const double* gainsDb,
                  const std::vector<MeasuredSeries>& measured, const std::string& title)
{
    // The colours repeat after three channels.
    static const char* const colours[] = {"#d62728", "#2ca02c", "#9467bd"};
    Plot plot{title, {}};
    plot.series.push_back(responseSeries(cascade, gainsDb, "predicted response", kFitColour,
                                         PlotSeries::Style::line));
    // The first channel as rings, the next as dots inside them: equal levels stay visible.
    for (size_t i = 0; i < measured.size(); ++i)
        plot.series.push_back({measured[i].name, colours[i % 3],
                               i == 0 ? PlotSeries::Style::points : PlotSeries::Style::dots,
                               measured[i].hz, measured[i].db});
    return plot;
}
