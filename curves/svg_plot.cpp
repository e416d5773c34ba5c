/*
 * Turns a Plot into the text of one SVG document. A first pass over the series fixes the dB range,
 * and the resulting Frame then maps Hz and dB to pixels for everything inside the plot area.
 * Shading, axes, series and legend are appended in that order, because SVG paints later elements
 * over earlier ones. Points outside 15 Hz to 21 kHz, or with a level that is not finite, count
 * neither for the range nor for the drawing.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Pixels. kPlotHeight includes the top and bottom margins, so the plot area is 860 - 64 - 24 = 772
// wide and 480 - 44 - 52 = 384 high; the legend's rows are added below it.
constexpr double kWidth = 860, kPlotHeight = 480, kLegendRow = 20;
constexpr double kLeft = 64, kRight = 24, kTop = 44, kBottom = 52;
// 20 Hz to 20 kHz with room for every layout's outer centres (15.6 Hz, 20.2 kHz).
constexpr double kLowHz = 15, kHighHz = 21000;

// The mapping from values to pixels. highDb must be above lowDb, since y divides by their
// difference; frameFor gives at least 12 dB between them.
struct Frame {
    double lowDb, highDb;
    double x(double hz) const
    {
        // t runs from 0 at 15 Hz to 1 at 21 kHz, so equal ratios of frequency are equally wide;
        // 1000 Hz gives t = 0.58 and x = 511.6. The frequency must be above 0.
        const double t = std::log(hz / kLowHz) / std::log(kHighHz / kLowHz);
        return kLeft + t * (kWidth - kLeft - kRight);
    }
    double y(double db) const
    {
        // SVG's y grows downwards, hence highDb - db: in a frame of -6 to +6 dB, 0 dB lies at 44 +
        // 0.5 * 384 = 236.
        return kTop + (highDb - db) / (highDb - lowDb) * (kPlotHeight - kTop - kBottom);
    }
};

std::string number(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// For titles and series names, which may hold characters that XML reserves. Each character is
// looked at once, so the & of an entity just written is not escaped again.
std::string escaped(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

Frame frameFor(const Plot& plot)
{
    double low = -6, high = 6;
    for (const PlotSeries& s : plot.series)
        for (size_t k = 0; k < s.db.size(); ++k)
            if (s.hz[k] >= kLowHz && s.hz[k] <= kHighHz && std::isfinite(s.db[k])) {
                low = std::min(low, s.db[k]);
                high = std::max(high, s.db[k]);
            }
    // Both ends are rounded outwards to a grid line: -7.2 to 9.5 dB spans 16.7, takes steps of 3
    // and becomes -9 to 12. The 1e-9 keeps a value that misses a multiple by rounding error from
    // adding a whole step.
    const double step = high - low > 24 ? 6 : 3;
    return {std::floor(low / step + 1e-9) * step, std::ceil(high / step - 1e-9) * step};
}

std::string hzLabel(double hz)
{
    char text[16];
    if (hz >= 1000)
        snprintf(text, sizeof text, "%gk", hz / 1000);
    else
        snprintf(text, sizeof text, "%g", hz);
    return text;
}

// Grey over the frequencies outside a fit's range, which the fit did not answer for.
std::string rangeShade(const Plot& plot, const Frame& f)
{
    // Both limits are 0 unless the plot sets them, and then nothing is shaded.
    if (!(plot.rangeHighHz > plot.rangeLowHz)) return "";
    std::string svg;
    const double top = kTop, height = kPlotHeight - kBottom - kTop;
    const auto shade = [&](double from, double to) {
        if (to <= from) return;
        svg += "<rect x=\"" + number(f.x(from)) + "\" y=\"" + number(top) + "\" width=\"" +
               number(f.x(to) - f.x(from)) + "\" height=\"" + number(height) +
               "\" fill=\"#f0f0f0\"/>\n";
    };
    // The clamping leaves an empty stretch, which shade skips, where the range reaches past the
    // axis. A range of 20 Hz to 16 kHz greys 15 to 20 Hz and 16 to 21 kHz.
    shade(kLowHz, std::max(kLowHz, plot.rangeLowHz));
    shade(std::min(kHighHz, plot.rangeHighHz), kHighHz);
    return svg;
}

std::string axes(const Frame& f)
{
    std::string svg;
    const double bottom = kPlotHeight - kBottom, right = kWidth - kRight;
    // Lines at 1 to 9 times each power of ten, less those off the axis: 20 Hz is the first and 20
    // kHz the last. Multiples of 1, 2 and 5 are darker and labelled.
    for (double decade = 10; decade <= 10000; decade *= 10)
        for (int m = 1; m <= 9; ++m) {
            const double hz = decade * m;
            if (hz < kLowHz || hz > kHighHz) continue;
            const bool labelled = m == 1 || m == 2 || m == 5;
            svg += "<line x1=\"" + number(f.x(hz)) + "\" y1=\"" + number(kTop) + "\" x2=\"" +
                   number(f.x(hz)) + "\" y2=\"" + number(bottom) + "\" stroke=\"" +
                   (labelled ? "#c8c8c8" : "#ececec") + "\"/>\n";
            if (labelled)
                svg += "<text x=\"" + number(f.x(hz)) + "\" y=\"" + number(bottom + 18) +
                       "\" text-anchor=\"middle\">" + hzLabel(hz) + "</text>\n";
        }
    const double step = f.highDb - f.lowDb > 24 ? 6 : 3;
    for (double db = f.lowDb; db <= f.highDb + 1e-9; db += step) {
        svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + number(f.y(db)) + "\" x2=\"" +
               number(right) + "\" y2=\"" + number(f.y(db)) + "\" stroke=\"" +
               (db == 0 ? "#909090" : "#c8c8c8") + "\"/>\n";
        char label[16];
        // The sign is shown for boosts too; zero is written apart, as %+g would make it "+0".
        snprintf(label, sizeof label, "%+g", db + 0.0);
        svg += "<text x=\"" + number(kLeft - 8) + "\" y=\"" + number(f.y(db) + 4) +
               "\" text-anchor=\"end\">" + (db == 0 ? std::string("0") : std::string(label)) +
               "</text>\n";
    }
    svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
           number(right - kLeft) + "\" height=\"" + number(bottom - kTop) +
           "\" fill=\"none\" stroke=\"#606060\"/>\n";
    svg += "<text x=\"" + number((kLeft + right) / 2) + "\" y=\"" + number(kPlotHeight - 12) +
           "\" text-anchor=\"middle\">frequency (Hz)</text>\n";
    svg += "<text transform=\"translate(16 " + number((kTop + bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">dB</text>\n";
    return svg;
}

bool isMark(PlotSeries::Style style)
{
    return style != PlotSeries::Style::line && style != PlotSeries::Style::dashed;
}

// One point's mark centred at (x, y).
std::string markSvg(PlotSeries::Style style, double x, double y, const std::string& colour)
{
    // The dot's radius of 2 fits inside the ring's 4.5, so both show when two channels have the
    // same level.
    switch (style) {
    case PlotSeries::Style::points:
        return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
               "\" r=\"4.5\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\"/>\n";
    case PlotSeries::Style::dots:
        return "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"2\" fill=\"" +
               colour + "\"/>\n";
    default:
        return "<rect x=\"" + number(x - 2.5) + "\" y=\"" + number(y - 2.5) +
               "\" width=\"5\" height=\"5\" fill=\"" + colour + "\"/>\n";
    }
}

std::string lineStyle(const PlotSeries& s)
{
    // The dashed variant closes the stroke-width attribute and opens stroke-dasharray within its
    // string; the quote at the end closes whichever came last.
    return "fill=\"none\" stroke=\"" + s.colour + "\" stroke-width=\"" +
           (s.style == PlotSeries::Style::dashed ? "1.6\" stroke-dasharray=\"6 4" : "2") + "\"";
}

std::string seriesSvg(const PlotSeries& s, const Frame& f)
{
    std::string svg, path;
    for (size_t k = 0; k < s.hz.size(); ++k) {
        // A point left out makes no gap in a line: its neighbours are joined directly.
        if (s.hz[k] < kLowHz || s.hz[k] > kHighHz || !std::isfinite(s.db[k])) continue;
        if (isMark(s.style))
            svg += markSvg(s.style, f.x(s.hz[k]), f.y(s.db[k]), s.colour);
        else
            path += (path.empty() ? "M" : " L") + number(f.x(s.hz[k])) + " " + number(f.y(s.db[k]));
    }
    // Marks were added to svg one by one and leave path empty, so this applies to line styles.
    if (!path.empty()) svg += "<path d=\"" + path + "\" " + lineStyle(s) + "/>\n";
    return svg;
}

// Two entries a row, rounded up: three series need two rows.
int legendRows(const Plot& plot) { return static_cast<int>((plot.series.size() + 1) / 2); }

// Below the plot, two entries a row, so that it never hides a curve.
std::string legend(const Plot& plot)
{
    std::string svg;
    for (size_t i = 0; i < plot.series.size(); ++i) {
        const PlotSeries& s = plot.series[i];
        // Even entries start at x = 64, odd ones half the plot's width further, at 450.
        const double x = kLeft + (i % 2) * (kWidth - kLeft - kRight) / 2;
        const double y = kPlotHeight + kLegendRow * static_cast<double>(i / 2) + 4;
        if (isMark(s.style))
            svg += markSvg(s.style, x + 12, y - 4, s.colour);
        else
            svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(y - 4) + "\" x2=\"" +
                   number(x + 24) + "\" y2=\"" + number(y - 4) + "\" " + lineStyle(s) + "/>\n";
        svg += "<text x=\"" + number(x + 32) + "\" y=\"" + number(y) + "\">" + escaped(s.name) +
               "</text>\n";
    }
    return svg;
}

}  // namespace

std::string renderSvg(const Plot& plot)
{
    const Frame f = frameFor(plot);
    // The page grows with the legend: three series give 480 + 2 * 20 + 8 = 528.
    const double height = kPlotHeight + kLegendRow * legendRows(plot) + 8;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth) + "\" height=\"" +
           number(height) + "\" viewBox=\"0 0 " + number(kWidth) + " " + number(height) +
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + number(kLeft) + "\" y=\"26\" font-size=\"15\">" + escaped(plot.title) +
           "</text>\n";
    svg += rangeShade(plot, f);
    svg += axes(f);
    svg += "<g>\n";
    for (const PlotSeries& s : plot.series) svg += seriesSvg(s, f);
    svg += "</g>\n";
    svg += legend(plot);
    return svg + "</svg>\n";
}
