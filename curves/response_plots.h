// The plots that the settings program and the host draw: responses of the cascade over
// 20 Hz - 20 kHz, the target of a fit, band centres and measured points. Pure.
#pragma once

#include <string>
#include <vector>

#include "band_fit.h"
#include "svg_plot.h"

// The cascade's response at 1/48 octave from 20 Hz to 20 kHz (below half the rate).
PlotSeries responseSeries(const CascadeResponse& cascade, const double* gainsDb,
                          const std::string& name, const std::string& colour,
                          PlotSeries::Style style);
// Each filtering band's gain at its centre, as marks: the knobs, beside the response they make.
PlotSeries centreMarks(const CascadeResponse& cascade, const double* gainsDb,
                       const std::string& name, const std::string& colour);

// The target with its adjustments at the level the fit moved it to, on a 1/48-octave grid over
// lowHz-highHz where the target has points and below the highest frequency the rate measures.
PlotSeries fittedTarget(const TargetCurve& target, const FitOptions& options,
                        const FitResult& result, double lowHz, double highHz);

// A fit: the adjusted target at the fitted level (the shift in its legend), the fitted and the
// copied-at-centres responses, the fitted gains marked.
Plot fitPlot(const TargetCurve& target, const FitOptions& options, const FitResult& result,
             const std::string& title);

// Stored settings: their response with the stored gains marked.
Plot settingsPlot(const CascadeResponse& cascade, const double* gainsDb, const std::string& title);

// The host's report: the predicted response and the levels measured at the centres.
struct MeasuredSeries {
    std::string name;
    std::vector<double> hz, db;
};
Plot measuredPlot(const CascadeResponse& cascade, const double* gainsDb,
                  const std::vector<MeasuredSeries>& measured, const std::string& title);
