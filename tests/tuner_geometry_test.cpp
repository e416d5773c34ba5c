// The tuner's pure geometry: the plot's axes and curves in pixels, and the window's layout at
// the font sizes of 96, 144 and 192 DPI (nothing overlaps, nothing is cut, all inside).
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/settings/settings_place.h"
#include "tools/tuner/plot_geometry.h"
#include "tools/tuner/tuner_layout.h"

namespace {

// Takes a curve through the same steps for each plot test: parse, fit with the given boost limit,
// then add target and fit to the plot. The checks are EXPECTs because the function returns a
// value.
PlotCurves fittedCurves(double boost)
{
    TargetCurve target;
    CurveError error;
    EXPECT_TRUE(parseTargetCurve("GraphicEQ: 20 9; 100 4; 1000 -2; 4000 5; 16000 -11; 20000 -14",
                                 {}, target, error));
    FitOptions options;
    options.maxBoostDb = boost;
    FitResult result;
    std::string message;
    EXPECT_TRUE(fitBands(target, options, result, message)) << message;
    PlotCurves curves;
    addFit(curves, target, options, result);
    // Flat settings give the third line, the stored one, a curve that doesn't depend on the fit.
    StoredSettings flat = initialSettings();
    curves.stored = storedCurve(flat, 44100);
    return curves;
}

bool inside(const PixelPoint& p, const PixelRect& r)
{
    // Left and top belong to the rectangle, right and bottom don't. A frame from 24 to 300 holds
    // the pixels 24 to 299.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

TEST(TunerPlot, CurvesAxesAndPeakInsideTheFrame)
{
    // A small area at the origin and a large one away from it: code that forgot to add the area's
    // left or top would pass the first and fail the second.
    for (const PixelRect area : {PixelRect{0, 0, 300, 180}, PixelRect{10, 20, 1210, 820}}) {
        const PlotCurves curves = fittedCurves(0);
        const PlotGeometry g = plotGeometry(curves, area, 24, 16);
        EXPECT_GE(g.frame.left, area.left + 24);      // room for the level labels
        EXPECT_LE(g.frame.bottom, area.bottom - 16);  // and for the frequency labels
        EXPECT_EQ(g.x(20), g.frame.left);
        // The right edge is exclusive, so 20 kHz falls on the last pixel inside. Mapped to the
        // edge itself, the end of each curve would lie outside the frame.
        EXPECT_EQ(g.x(20000), g.frame.right - 1);
        EXPECT_EQ(g.y(g.highDb), g.frame.top);
        // Everything plotted fits the level axis, which has 0 dB on a mark.
        EXPECT_LE(g.lowDb, -6);
        // The axis spans at least -6 to +6 dB, however flat the curves are, and grows beyond that
        // when they need it.
        EXPECT_GE(g.highDb, 6);
        for (const Curve* c : {&curves.target, &curves.fit})
            for (double db : c->db) EXPECT_TRUE(db >= g.lowDb && db <= g.highDb) << db;
        EXPECT_TRUE(std::any_of(g.dbMarks.begin(), g.dbMarks.end(),
                                [](const AxisMark& m) { return m.label == "0"; }));
        for (const auto* line : {&g.target, &g.fit, &g.stored}) {
            ASSERT_GT(line->size(), 50u);
            for (const PixelPoint& p : *line) EXPECT_TRUE(inside(p, g.frame));
        }
        EXPECT_TRUE(inside(g.peak, g.frame));
        // The peak's marker must use the same level scale as the curves, or it would float off the
        // fitted line.
        EXPECT_EQ(g.peak.y, g.y(curves.peak.db));
        // Beyond the fit's 16 kHz shaded, below its 20 Hz nothing.
        EXPECT_EQ(g.shadedHigh.left, g.x(16000));
        EXPECT_EQ(g.shadedLow.right, g.shadedLow.left);
    }
}

TEST(TunerPlot, MarksLeaveRoomForTheirLabels)
{
    const PlotCurves curves = fittedCurves(0);
    // The level range is the same at each height, so a low plot has to use fewer marks to keep
    // them a label's height, 16 pixels, apart. The difference is signed, so the marks must also
    // run from top to bottom.
    for (int height : {120, 200, 600}) {
        const PlotGeometry g = plotGeometry(curves, {0, 0, 500, height}, 24, 16);
        ASSERT_GE(g.dbMarks.size(), 2u);
        for (size_t i = 1; i < g.dbMarks.size(); ++i)
            EXPECT_GE(g.dbMarks[i].pixel - g.dbMarks[i - 1].pixel, 16) << height;
    }
    const std::vector<std::string> hz = {"20", "50", "100", "200", "500",
                                         "1k", "2k", "5k",  "10k", "20k"};
    const PlotGeometry g = plotGeometry(curves, {0, 0, 500, 300}, 24, 16);
    ASSERT_EQ(g.hzMarks.size(), hz.size());
    for (size_t i = 0; i < hz.size(); ++i) EXPECT_EQ(g.hzMarks[i].label, hz[i]);
}

// The base units and text widths of the message font at a DPI (9 pt Segoe UI-like metrics).
LayoutInput fontAt(int dpi)
{
    // The braces set everything to zero; the client size stays 0 until the test fills it in.
    LayoutInput in{};
    // Multiplied before dividing, as these are integers: at 144 DPI 7 * 144 / 96 is 10, whereas
    // 144 / 96 first would give 1 and leave the size at 7.
    in.baseX = 7 * dpi / 96;
    in.baseY = 15 * dpi / 96;
    // Indexed by Part, so the order must follow that enum; a part added or moved there needs the
    // same change here.
    const int widths96[kPartCount] = {45, 0, 115, 0, 0,  42, 0,  95, 0,  60, 0,
                                      70, 0, 95,  0, 36, 34, 55, 70, 55, 55, 0};
    for (int i = 0; i < kPartCount; ++i) in.textWidth[i] = widths96[i] * dpi / 96;
    return in;
}

bool overlap(const PixelRect& a, const PixelRect& b)
{
    // Strict comparisons: rectangles that only touch don't overlap, such as one ending at 10 and
    // the next starting at 10.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(TunerLayout, NothingOverlapsOrIsCutAtAnyDpiFromTheMinimumSizeUp)
{
    const Part texts[] = {Part::searchLabel, Part::layoutLabel,  Part::boostLabel,
                          Part::apply,       Part::undo,         Part::compare,
                          Part::open,        Part::exportButton, Part::importButton};
    for (int dpi : {96, 120, 144, 192}) {
        LayoutInput in = fontAt(dpi);
        int minWidth = 0, minHeight = 0, width = 0, height = 0;
        // Both sizes are worked out from the font measures alone, before any client size is set.
        minimumClientSize(in, minWidth, minHeight);
        initialClientSize(in, width, height);
        EXPECT_GE(width, minWidth);
        EXPECT_GE(height, minHeight);
        // The smallest size, the one at start and a much larger one, so that stretching is tested
        // as well as squeezing.
        for (const auto& size : {std::pair{minWidth, minHeight}, std::pair{width, height},
                                 std::pair{width * 2, height + 300}}) {
            in.clientWidth = size.first;
            in.clientHeight = size.second;
            const TunerLayout l = layoutTuner(in);
            for (int i = 0; i < kPartCount; ++i) {
                const PixelRect& r = l.rects[i];
                EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= in.clientWidth &&
                            r.bottom <= in.clientHeight && r.right > r.left && r.bottom > r.top)
                    << "part " << i << " at " << dpi << " dpi";
                // Starts at i + 1, so each pair is checked once and no part against itself.
                for (int j = i + 1; j < kPartCount; ++j)
                    EXPECT_FALSE(overlap(r, l.rects[j]))
                        << "parts " << i << " and " << j << " at " << dpi << " dpi, " << size.first
                        << "x" << size.second;
            }
            // A label or button narrower than its text would cut it, even where no rectangles
            // overlap.
            for (Part p : texts)
                EXPECT_GE(l[p].right - l[p].left, in.textWidth[static_cast<int>(p)])
                    << static_cast<int>(p);
            // The minimum heights grow with the DPI: the plot's 100 pixels at 96 DPI become 150 at
            // 144.
            EXPECT_GE(l[Part::plot].bottom - l[Part::plot].top, 100 * dpi / 96);
            EXPECT_GE(l[Part::list].bottom - l[Part::list].top, 80 * dpi / 96);
        }
    }
}

}  // namespace
