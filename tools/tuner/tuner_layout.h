// Where the tuner window's controls go, from the font's dialog base units and the text of the
// labels: the search box and the list on the left, the plot on the right, the layout and peak
// controls, the target's adjustments and the buttons below, the status line at the bottom.
// Pure (no Win32 types).
#pragma once

#include <array>

#include "plot_geometry.h"

enum class Part {
    searchLabel,
    search,
    listLabel,
    list,
    plot,
    layoutLabel,
    layout,
    boostLabel,
    boost,
    bassLabel,
    bass,
    trebleLabel,
    treble,
    tiltLabel,
    tilt,
    apply,
    undo,
    compare,
    open,
    exportButton,
    importButton,
    status,
    count
};
inline constexpr int kPartCount = static_cast<int>(Part::count);

struct LayoutInput {
    int clientWidth, clientHeight;
    int baseX, baseY;  // the font's dialog base units: average width, height in pixels
    std::array<int, kPartCount> textWidth;  // each label's and button's text, in pixels
};

struct TunerLayout {
    std::array<PixelRect, kPartCount> rects;
    const PixelRect& operator[](Part part) const { return rects[static_cast<int>(part)]; }
};

TunerLayout layoutTuner(const LayoutInput& input);
// The smallest client area in which nothing overlaps or is cut.
void minimumClientSize(const LayoutInput& input, int& width, int& height);
// The client area the window opens with.
void initialClientSize(const LayoutInput& input, int& width, int& height);
