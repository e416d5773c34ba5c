/*
 * Works out in dB what a listener's bass, treble and tilt settings add at one frequency, and puts
 * the same settings into words. The curve's own level and the adjustments are simply summed, and a
 * setting of exactly 0 is left out of both the sum and the text.
 */
#include "target_adjustments.h"

#include <cmath>
#include <cstdio>

#include "filter_list.h"

namespace {

double shelfDb(FilterShape shape, double cornerHz, double gainDb, double hz, int sampleRate)
{
    // The braces zero bandwidthOctaves and shelfSlope, and q counts only while both are 0.
    ParametricFilter shelf{};
    shelf.shape = shape;
    shelf.hz = cornerHz;
    shelf.gainDb = gainDb;
    shelf.q = kShelfQ;
    return filterResponseDb(shelf, hz, sampleRate);
}

}  // namespace

double adjustmentDb(const TargetAdjustments& a, double hz, int sampleRate)
{
    double db = 0;
    if (a.bassDb != 0) db += shelfDb(FilterShape::lowShelf, kBassShelfHz, a.bassDb, hz, sampleRate);
    if (a.trebleDb != 0)
        db += shelfDb(FilterShape::highShelf, kTrebleShelfHz, a.trebleDb, hz, sampleRate);
    // A tilt of -0.5 gives -1 dB at 4 kHz and +1 dB at 250 Hz; hz must be above 0.
    if (a.tiltDbPerOctave != 0) db += a.tiltDbPerOctave * std::log2(hz / kTiltPivotHz);
    return db;
}

double adjustedCurveAt(const TargetCurve& curve, const TargetAdjustments& a, double hz,
                       int sampleRate)
{
    return curveAt(curve, hz) + adjustmentDb(a, hz, sampleRate);
}

std::string describeAdjustments(const TargetAdjustments& a)
{
    std::string text;
    char part[48];
    const auto add = [&](const char* format, double value) {
        if (value == 0) return;
        snprintf(part, sizeof part, format, value);
        text += (text.empty() ? "" : ", ") + std::string(part);
    };
    add("bass %+.1f dB", a.bassDb);
    add("treble %+.1f dB", a.trebleDb);
    add("tilt %+.2f dB/octave", a.tiltDbPerOctave);
    return text;
}
