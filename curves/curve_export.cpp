/*
 * Writes a cascade and its gains as equalizer text, either by sampling the combined response or by
 * listing each band's own parameters without evaluating it.
 */
#include "curve_export.h"

#include <cmath>
#include <cstdio>

std::string graphicEqText(const CascadeResponse& cascade, const double* gainsDb)
{
    std::string text = "GraphicEQ:";
    const char* separator = " ";
    for (int k = 0; k <= 120; ++k) {
        // Rounding comes before the evaluation, so the level belongs to the printed frequency: k =
        // 1 gives 21.19, written and measured as 21.
        const double hz = std::round(20.0 * std::pow(2.0, k / 12.0));
        if (hz > 20000 || hz >= cascade.sampleRate() / 2.0) break;
        char point[48];
        // Adding 0.0 turns a negative zero into plain zero, avoiding "-0.00" for it.
        snprintf(point, sizeof point, "%s%.0f %.2f", separator, hz,
                 cascade.responseDb(gainsDb, hz) + 0.0);
        text += point;
        separator = "; ";
    }
    return text + "\n";
}

std::string parametricText(const CascadeResponse& cascade, const double* gainsDb)
{
    std::string text = "Preamp: 0.0 dB\n";
    for (int band = 0; band < cascade.bands(); ++band) {
        char line[128];
        // Enough digits that a reader's cookbook design lands on the plug-in's own filter.
        snprintf(line, sizeof line, "Filter %d: %s PK Fc %.9g Hz Gain %.2f dB Q %.9g\n", band + 1,
                 cascade.filters(band) ? "ON" : "OFF", cascade.centreHz(band), gainsDb[band] + 0.0,
                 bandQ(cascade.mode()));
        text += line;
    }
    return text;
}
