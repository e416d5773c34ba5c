/*
 * Paints the plot with GDI in layers, later ones covering earlier ones: backgrounds, shading,
 * grid, axis labels, curves, peak mark, legend and lastly the frame line. paintPlot measures the
 * given font, lets plotGeometry turn the curves into pixels and passes the result to the helpers,
 * which share its device context and selected font. Labels come before the clip region is set
 * because they lie outside the frame. Pens and brushes created here are deselected before they are
 * deleted, as GDI requires.
 */
#include "plot_painter.h"

#include <algorithm>
#include <vector>

#include "wintext/win_text.h"

namespace {

const COLORREF kBackground = RGB(255, 255, 255), kFrame = RGB(120, 120, 120),
               kGrid = RGB(225, 225, 225), kZero = RGB(170, 170, 170), kShade = RGB(240, 240, 244),
               kText = RGB(40, 40, 40), kTarget = RGB(128, 128, 128), kFit = RGB(31, 95, 191),
               kStored = RGB(224, 123, 0);

// Sizes are given for 96 dpi, so 22 becomes 33 at 144 dpi; the floor of 1 keeps thin lines from
// vanishing.
int scaled(int pixels96, int dpi) { return std::max(1, MulDiv(pixels96, dpi, 96)); }

void fill(HDC dc, const PixelRect& r, COLORREF colour)
{
    // An unused shaded region arrives with left equal to right and needs no brush.
    if (r.right <= r.left) return;
    const RECT rect{r.left, r.top, r.right, r.bottom};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void line(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A solid or dashed pen of the given width: dashes of a wide pen need a geometric one.
HPEN makePen(COLORREF colour, int width, bool dashed, int dpi)
{
    if (!dashed) return CreatePen(PS_SOLID, width, colour);
    const LOGBRUSH brush{BS_SOLID, colour, 0};
    // One dash and one gap; for a geometric pen these lengths are in logical units, so they are
    // scaled like the width.
    const DWORD dashes[] = {static_cast<DWORD>(scaled(6, dpi)), static_cast<DWORD>(scaled(4, dpi))};
    return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, width, &brush, 2, dashes);
}

void stroke(HDC dc, const std::vector<PixelPoint>& points, HPEN pen)
{
    // A line needs two points, and a curve that is not to be drawn arrives with none.
    if (points.size() < 2) return;
    std::vector<POINT> p(points.size());
    for (size_t i = 0; i < points.size(); ++i) p[i] = {points[i].x, points[i].y};
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, p.data(), static_cast<int>(p.size()));
    SelectObject(dc, old);
}

void grid(HDC dc, const PlotGeometry& g, int dpi)
{
    HPEN gridPen = CreatePen(PS_SOLID, 1, kGrid),
         zeroPen = CreatePen(PS_SOLID, scaled(1, dpi), kZero);
    HGDIOBJ old = SelectObject(dc, gridPen);
    for (const AxisMark& m : g.hzMarks) line(dc, m.pixel, g.frame.top, m.pixel, g.frame.bottom);
    for (const AxisMark& m : g.dbMarks) {
        // The zero line is recognized by its label, so the geometry must keep labelling that level
        // as a plain "0".
        SelectObject(dc, m.label == "0" ? zeroPen : gridPen);
        line(dc, g.frame.left, m.pixel, g.frame.right, m.pixel);
    }
    SelectObject(dc, old);
    DeleteObject(zeroPen);
    DeleteObject(gridPen);
}

void labels(HDC dc, const PlotGeometry& g, int textHeight, int gap)
{
    SetTextColor(dc, kText);
    for (const AxisMark& m : g.hzMarks) {
        const std::wstring text = widen(m.label);
        // The rectangle is centred on the mark and far wider than a label, so DT_CENTER puts the
        // middle of the text under its grid line.
        RECT r{m.pixel - 40 * textHeight, g.frame.bottom + gap, m.pixel + 40 * textHeight,
               g.frame.bottom + gap + textHeight};
        DrawTextW(dc, text.c_str(), -1, &r, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
    }
    for (const AxisMark& m : g.dbMarks) {
        const std::wstring text = widen(m.label);
        // Starting half a text height above the mark centres the label on its line; right
        // alignment ends it one gap short of the frame.
        RECT r{0, m.pixel - textHeight / 2, g.frame.left - gap, m.pixel + textHeight};
        DrawTextW(dc, text.c_str(), -1, &r, DT_RIGHT | DT_TOP | DT_SINGLELINE | DT_NOCLIP);
    }
}

// The legend in the plot's top left corner: a short stroke of each curve's pen and its text.
void legendBox(HDC dc, const PlotGeometry& g, const PlotLegend& legend, HPEN target, HPEN fit,
               HPEN stored, int textHeight, int dpi)
{
    const struct {
        const std::wstring& text;
        HPEN pen;
    } rows[] = {{legend.target, target}, {legend.fit, fit}, {legend.stored, stored}};
    const int sample = scaled(22, dpi), gap = scaled(6, dpi);
    int width = 0, count = 0;
    // The first pass only measures, because the box must fit the widest row and be filled before
    // the rows are drawn on it.
    for (const auto& row : rows) {
        if (row.text.empty()) continue;
        SIZE size{};
        GetTextExtentPoint32W(dc, row.text.c_str(), static_cast<int>(row.text.size()), &size);
        width = std::max<int>(width, size.cx);
        ++count;
    }
    if (count == 0) return;
    const int left = g.frame.left + gap, top = g.frame.top + gap;
    // The three gaps lie before the sample, between sample and text, and after the text: at 96 dpi
    // a text 100 pixels wide gives a box of 18 + 22 + 100 = 140.
    fill(dc, {left, top, left + 3 * gap + sample + width, top + count * textHeight + gap},
         kBackground);
    int y = top + gap / 2;
    SetTextColor(dc, kText);
    for (const auto& row : rows) {
        if (row.text.empty()) continue;
        HGDIOBJ old = SelectObject(dc, row.pen);
        line(dc, left + gap, y + textHeight / 2, left + gap + sample, y + textHeight / 2);
        SelectObject(dc, old);
        TextOutW(dc, left + 2 * gap + sample, y, row.text.c_str(),
                 static_cast<int>(row.text.size()));
        y += textHeight;
    }
}

void peakMark(HDC dc, const PlotGeometry& g, const std::wstring& text, int textHeight, int dpi)
{
    const int r = scaled(4, dpi);
    HPEN pen = CreatePen(PS_SOLID, scaled(2, dpi), kFit);
    // Ellipse fills with the selected brush, so the null brush keeps the curve visible inside the
    // ring.
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Ellipse leaves out its right and bottom edges; the extra 1 keeps the ring centred, 9 pixels
    // across for a radius of 4.
    Ellipse(dc, g.peak.x - r, g.peak.y - r, g.peak.x + r + 1, g.peak.y + r + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // Beside the mark, on the side with room, above it unless it is at the top.
    int x = g.peak.x + 2 * r;
    // With the frame ending at 500, a peak at 460, radius 4 and text 60 wide, 468 + 60 passes the
    // edge, so the text starts at 392 instead.
    if (x + size.cx > g.frame.right) x = g.peak.x - 2 * r - size.cx;
    int y = g.peak.y - r - textHeight;
    if (y < g.frame.top) y = g.peak.y + r;
    SetTextColor(dc, kFit);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void paintPlot(HDC dc, const RECT& area, const PlotCurves& curves, const PlotLegend& legend,
               HFONT font, int dpi)
{
    // The font must be selected before measuring, since the margins plotGeometry reserves come
    // from its height and the width of a sample level label.
    HGDIOBJ oldFont = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE labelSize{};
    GetTextExtentPoint32W(dc, L"+18", 3, &labelSize);
    const PlotGeometry g = plotGeometry(curves, {area.left, area.top, area.right, area.bottom},
                                        labelSize.cx, metrics.tmHeight);
    fill(dc, {area.left, area.top, area.right, area.bottom}, GetSysColor(COLOR_BTNFACE));
    fill(dc, g.frame, kBackground);
    fill(dc, g.shadedLow, kShade);
    fill(dc, g.shadedHigh, kShade);
    grid(dc, g, dpi);
    // Text drawn from here on leaves the grid, shading and curves behind it intact instead of
    // painting a box.
    SetBkMode(dc, TRANSPARENT);
    labels(dc, g, metrics.tmHeight, std::max<int>(2, metrics.tmHeight / 3));

    HPEN target = makePen(kTarget, scaled(2, dpi), false, dpi);
    HPEN fit = makePen(kFit, scaled(2, dpi), false, dpi);
    HPEN stored = makePen(kStored, scaled(2, dpi), true, dpi);
    // Wide strokes at the frame's edge would otherwise spill into the margins. SelectClipRgn works
    // on a copy, so this handle still has to be deleted here.
    const HRGN clip = CreateRectRgn(g.frame.left, g.frame.top, g.frame.right, g.frame.bottom);
    SelectClipRgn(dc, clip);
    // The order decides which curve stays visible where they overlap: the fit lies over the
    // target, and the target over the stored response.
    stroke(dc, g.stored, stored);
    stroke(dc, g.target, target);
    stroke(dc, g.fit, fit);
    if (curves.hasPeak && !legend.peak.empty()) peakMark(dc, g, legend.peak, metrics.tmHeight, dpi);
    legendBox(dc, g, legend, target, fit, stored, metrics.tmHeight, dpi);
    // The clip has to go before the frame line is drawn, because that line runs one pixel outside
    // the frame.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);

    HPEN framePen = CreatePen(PS_SOLID, 1, kFrame);
    HGDIOBJ oldPen = SelectObject(dc, framePen),
            oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, g.frame.left - 1, g.frame.top - 1, g.frame.right + 1, g.frame.bottom + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(framePen);
    DeleteObject(stored);
    DeleteObject(fit);
    DeleteObject(target);
    SelectObject(dc, oldFont);
}
