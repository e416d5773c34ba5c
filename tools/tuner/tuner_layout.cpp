/*
 * Turns font measurements, text widths and a client size into pixel rectangles for the tuner's
 * controls. layoutTuner stacks the fixed rows upwards from the bottom edge, and the search row and
 * list label downwards from the top; the list and the plot get the height left between them. The
 * minimum size adds up the same rows and gaps, so a distance changed in layoutTuner has to be
 * changed in minimumClientSize too. Nothing is kept between calls.
 */
#include "tuner_layout.h"

#include <algorithm>
#include <iterator>

namespace {

// Dialog units to pixels: a horizontal unit is a quarter of baseX, a vertical one an eighth of
// baseY. The division cuts off the fraction: with baseX 7, x(7) is 49 / 4 = 12.
struct Units {
    int baseX, baseY;
    int x(int dlu) const { return dlu * baseX / 4; }
    int y(int dlu) const { return dlu * baseY / 8; }
};

int text(const LayoutInput& in, Part part) { return in.textWidth[static_cast<int>(part)]; }

// Room for the text and 12 units of padding, but at least 44 units. With baseX 6, a 40-pixel text
// needs 58 and gets the minimum of 66, while a 60-pixel text gets 78.
int buttonWidth(const LayoutInput& in, const Units& u, Part part)
{
    return std::max(u.x(44), text(in, part) + u.x(12));
}

const Part kLeftButtons[] = {Part::apply, Part::undo, Part::compare};
const Part kRightButtons[] = {Part::open, Part::exportButton, Part::importButton};

// A gap is counted after each button and the last one taken back, which matches how layoutTuner
// steps from button to button.
int buttonsWidth(const LayoutInput& in, const Units& u, const Part (&parts)[3])
{
    int width = 0;
    for (Part p : parts) width += buttonWidth(in, u, p) + u.x(4);
    return width - u.x(4);
}

// The rows of labelled boxes above the buttons, each box after its label: the layout and the
// peak, then the target's adjustments (widths in dialog units).
struct Labelled {
    Part label, box;
    int boxWidth;
};
const Labelled kLayoutRow[] = {{Part::layoutLabel, Part::layout, 130},
                               {Part::boostLabel, Part::boost, 36}};
const Labelled kAdjustmentsRow[] = {{Part::bassLabel, Part::bass, 30},
                                    {Part::trebleLabel, Part::treble, 30},
                                    {Part::tiltLabel, Part::tilt, 30}};

// The gaps of 3 and 10 units are those placeRow uses below; if they differ, the minimum width no
// longer fits the row.
template <size_t N>
int rowWidth(const LayoutInput& in, const Units& u, const Labelled (&row)[N])
{
    int width = 0;
    for (const Labelled& l : row) width += text(in, l.label) + u.x(3) + u.x(l.boxWidth) + u.x(10);
    return width - u.x(10);
}

// The 70 units after the label hold the gap of 3 and a search box of at least 67.
int leftPaneMinimum(const LayoutInput& in, const Units& u)
{
    return std::max(u.x(110), text(in, Part::searchLabel) + u.x(70));
}

// Two fifths of the width within limits. std::clamp needs the lower limit to be no more than the
// upper one, so the search label has to stay within 150 units.
int leftPaneWidth(const LayoutInput& in, const Units& u, int width)
{
    return std::clamp(width * 2 / 5, leftPaneMinimum(in, u), u.x(220));
}

}  // namespace

TunerLayout layoutTuner(const LayoutInput& in)
{
    const Units u{in.baseX, in.baseY};
    TunerLayout l{};
    auto set = [&](Part p, int left, int top, int width, int height) {
        l.rects[static_cast<int>(p)] = {left, top, left + width, top + height};
    };
    const int marginX = u.x(7), marginY = u.y(7), gapX = u.x(4), gapY = u.y(4);
    const int controlHeight = u.y(14), labelHeight = in.baseY;
    // With baseY 16 a control is 28 high and a label 16, so the label starts 6 pixels lower.
    const int labelDrop = (controlHeight - labelHeight) / 2;  // labels centred on their control
    const int right = in.clientWidth - marginX;

    const int statusHeight = in.baseY + u.y(4);
    const int statusTop = in.clientHeight - u.y(3) - statusHeight;
    set(Part::status, marginX, statusTop, right - marginX, statusHeight);

    const int buttonsTop = statusTop - u.y(3) - controlHeight;
    int x = marginX;
    for (Part p : kLeftButtons) {
        set(p, x, buttonsTop, buttonWidth(in, u, p), controlHeight);
        x += buttonWidth(in, u, p) + gapX;
    }
    // Starting the group at its full width from the margin makes the last button end exactly at
    // the margin.
    x = right - buttonsWidth(in, u, kRightButtons);
    for (Part p : kRightButtons) {
        set(p, x, buttonsTop, buttonWidth(in, u, p), controlHeight);
        x += buttonWidth(in, u, p) + gapX;
    }

    // Takes a pointer and a count because the two rows differ in length.
    auto placeRow = [&](const Labelled* row, size_t count, int top) {
        int left = marginX;
        for (const Labelled* l = row; l != row + count; ++l) {
            set(l->label, left, top + labelDrop, text(in, l->label), labelHeight);
            left += text(in, l->label) + u.x(3);
            set(l->box, left, top, u.x(l->boxWidth), controlHeight);
            left += u.x(l->boxWidth) + u.x(10);
        }
    };
    const int adjustmentsTop = buttonsTop - gapY - controlHeight;
    placeRow(kAdjustmentsRow, std::size(kAdjustmentsRow), adjustmentsTop);
    const int optionsTop = adjustmentsTop - u.y(3) - controlHeight;
    placeRow(kLayoutRow, std::size(kLayoutRow), optionsTop);

    const int mainBottom = optionsTop - u.y(6);
    const int leftWidth = leftPaneWidth(in, u, in.clientWidth - 2 * marginX);
    set(Part::searchLabel, marginX, marginY + labelDrop, text(in, Part::searchLabel), labelHeight);
    const int searchLeft = marginX + text(in, Part::searchLabel) + u.x(3);
    set(Part::search, searchLeft, marginY, marginX + leftWidth - searchLeft, controlHeight);
    const int listLabelTop = marginY + controlHeight + gapY;
    set(Part::listLabel, marginX, listLabelTop, leftWidth, labelHeight);
    // In a client area below the minimum, mainBottom can lie above listTop; the floor keeps the
    // height from going negative.
    const int listTop = listLabelTop + labelHeight + u.y(2);
    set(Part::list, marginX, listTop, leftWidth, std::max(mainBottom - listTop, controlHeight));
    const int plotLeft = marginX + leftWidth + u.x(6);
    set(Part::plot, plotLeft, marginY, std::max(right - plotLeft, u.x(20)),
        std::max(mainBottom - marginY, controlHeight));
    return l;
}

void minimumClientSize(const LayoutInput& in, int& width, int& height)
{
    const Units u{in.baseX, in.baseY};
    const int buttons =
        buttonsWidth(in, u, kLeftButtons) + u.x(16) + buttonsWidth(in, u, kRightButtons);
    const int panes = leftPaneMinimum(in, u) + u.x(6) + u.x(180);  // the list and the plot
    // The widest of the button row, the two box rows and the two panes decides.
    width = 2 * u.x(7) + std::max({buttons, rowWidth(in, u, kLayoutRow),
                                   rowWidth(in, u, kAdjustmentsRow), panes});
    // Search row, list label, a list of a few rows and a plot of some height, the two rows of
    // boxes and the buttons, the status line.
    height = u.y(7) + u.y(14) + u.y(4) + in.baseY + u.y(2) + u.y(110) + u.y(6) + u.y(14) + u.y(3) +
             u.y(14) + u.y(4) + u.y(14) + u.y(3) + in.baseY + u.y(4) + u.y(3);
}

// Opens at 600 by 330 units, or larger where the minimum asks for it. With baseX 6 and baseY 16
// that is at least 900 by 660 pixels.
void initialClientSize(const LayoutInput& in, int& width, int& height)
{
    minimumClientSize(in, width, height);
    width = std::max(width, in.baseX * 600 / 4);
    height = std::max(height, in.baseY * 330 / 8);
}
