// Draws the tuner's response plot with GDI from the pure geometry: grid, shaded region
// outside the fit's range, the curves, the peak and a legend with the fit's error. Win32;
// the window's thread.
#pragma once

#include <windows.h>

#include <string>

#include "tools/tuner/plot_geometry.h"

struct PlotLegend {
    std::wstring target, fit, stored, peak;  // empty: not shown
};

void paintPlot(HDC dc, const RECT& area, const PlotCurves& curves, const PlotLegend& legend,
               HFONT font, int dpi);
