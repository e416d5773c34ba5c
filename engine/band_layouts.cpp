#include "band_layouts.h"

#include <cmath>
#include <cstdio>

double bandwidthOctaves(int mode)
{
    if (mode <= 1) return 1.0;
    if (mode <= 3) return 2.0 / 3.0;
    return 1.0 / 3.0;
}

double bandQ(int mode)
{
    const double bw = bandwidthOctaves(mode);
    return 1.0 / (pow(2.0, bw * 0.5) - pow(2.0, bw * -0.5));
}

double lowestCentreHz(int mode)
{
    double f = 1000.0;
    const double lowestLabel = labelHz[mode][0];
    if (1000.0 >= lowestLabel) {
        const double r = pow(2.0, bandwidthOctaves(mode));
        do f = f / r;
        while (f >= lowestLabel);
    }
    return f;
}

double bandCentreHz(int mode, int band)
{
    const double r = pow(2.0, bandwidthOctaves(mode));
    double f = lowestCentreHz(mode);
    for (int i = 0; i < band; ++i) f = r * f;
    return f;
}

char* formatBandLabel(uint32_t hz, char* text, size_t size)
{
    if (hz < 1000)
        snprintf(text, size, "%u", hz);
    else if (hz % 1000 == 0)
        snprintf(text, size, "%uK", hz / 1000);
    else if (hz % 100 != 0)
        snprintf(text, size, "%.02fK", hz * 0.001);
    else
        snprintf(text, size, "%.01fK", hz * 0.001);
    // The host may have switched the C runtime it shares with us to a locale with a
    // decimal comma; the labels always use a point.
    for (char* c = text; *c; ++c)
        if (*c == ',') *c = '.';
    return text;
}
