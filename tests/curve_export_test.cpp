// Exports of the stored settings as text for other equalizers, and the plots.
#include <gtest/gtest.h>

#include <cmath>

#include "curves/curve_export.h"
#include "curves/svg_plot.h"
#include "curves/target_curve.h"

TEST(CurveExport, GraphicLineIsTheCascadesResponse)
{
    // A boost and a cut on two separate bands give the response a peak and a dip, so a swapped
    // band or a lost sign shows up.
    double gains[kMaxBands] = {};
    gains[3] = 6.0;
    gains[7] = -4.5;
    const CascadeResponse model(0, 44100);
    const std::string text = graphicEqText(model, gains);
    ASSERT_EQ(text.compare(0, 14, "GraphicEQ: 20 "), 0) << text;
    TargetCurve curve;
    CurveError error;
    // Reading the text back takes it through the parser as a user's file would go. The point count
    // follows from 12 * log2(20000 / 20) = 119.6, so steps 0 to 119 fit and the last lies near
    // 19.3 kHz.
    ASSERT_TRUE(parseTargetCurve(text, TargetOptions{}, curve, error)) << error.message;
    EXPECT_EQ(curve.hz.size(), 120u);  // 1/12 octave from 20 Hz up to 20 kHz
    // The model is asked at the frequency as read back, so rounding of the printed frequencies
    // does not count as an error in level. 0.005 dB is the most that rounding to two decimals can
    // cost.
    for (size_t k = 0; k < curve.hz.size(); ++k)
        EXPECT_NEAR(curve.db[k], model.responseDb(gains, curve.hz[k]), 0.005);
}

TEST(CurveExport, ParametricListWritesEveryBandAndSkipsThoseAboveHalfTheRate)
{
    double gains[kMaxBands] = {};
    gains[0] = -1.25;
    const CascadeResponse model(5, 22050);
    const std::string text = parametricText(model, gains);
    EXPECT_EQ(text.compare(0, 15, "Preamp: 0.0 dB\n"), 0);
    // Band index 0 is printed as filter 1. Its centre is 1000 / 2^6 = 15.625 Hz, and a third of an
    // octave gives Q = sqrt(r) / (r - 1) = 4.31847 with r = 2^(1/3).
    EXPECT_NE(text.find("Filter 1: ON PK Fc 15.625 Hz Gain -1.25 dB Q 4.31847"), std::string::npos)
        << text;
    // Half of 22050 is 11025 Hz: filter 29, at 10079 Hz, stays on, while filter 31, at 16000 Hz,
    // is still listed but off.
    EXPECT_NE(text.find("Filter 29: ON PK Fc 10079.3684 Hz"), std::string::npos) << text;
    EXPECT_NE(text.find("Filter 31: OFF PK Fc 16000 Hz"), std::string::npos) << text;
    EXPECT_EQ(text.find("Filter 33"), std::string::npos);
}

TEST(SvgPlot, DrawsEverySeriesWithItsLegend)
{
    Plot plot;
    plot.title = "Fit <test> & more";
    plot.series.push_back(
        {"target", "#777777", PlotSeries::Style::line, {20, 1000, 20000}, {-30, 0, 12}});
    plot.series.push_back({"measured", "#d62728", PlotSeries::Style::points, {1000}, {0.5}});
    plot.series.push_back(
        {"out of range", "#000000", PlotSeries::Style::dashed, {5, 30000}, {100, -100}});
    const std::string svg = renderSvg(plot);
    EXPECT_EQ(svg.compare(0, 5, "<?xml"), 0);
    EXPECT_NE(svg.find("Fit &lt;test&gt; &amp; more"), std::string::npos);
    EXPECT_NE(svg.find(">measured<"), std::string::npos);
    EXPECT_NE(svg.find("<circle"), std::string::npos);
    EXPECT_NE(svg.find(">20k<"), std::string::npos);
    EXPECT_NE(svg.find(">-30<"),
              std::string::npos);  // the axis spans the target, not the points off the plot
    EXPECT_NE(svg.find(">+12<"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}
