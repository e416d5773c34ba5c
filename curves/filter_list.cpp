#include "filter_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "engine/two_pi.h"
#include "target_curve.h"

namespace {

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

// The term under a shelf's square root for slope S: at or below 0 the shelf is no longer
// monotonic and its alpha not real.
double shelfSlopeTerm(double A, double slope) { return (A + 1 / A) * (1 / slope - 1) + 2; }

// The cookbook's alpha for the filter's Q, BW or shelf slope S.
double alphaOf(const ParametricFilter& f, double A, double w0, double sw)
{
    if (f.shelfSlope > 0) return sw / 2 * std::sqrt(shelfSlopeTerm(A, f.shelfSlope));
    if (f.bandwidthOctaves > 0)
        return sw * std::sinh(std::log(2.0) / 2 * f.bandwidthOctaves * w0 / sw);
    return sw / (2 * f.q);
}

// The cookbook's low shelf for side 1, its high shelf for side -1: the high shelf is the low
// one with cos w0 and the z^-1 terms' signs turned.
Biquad shelf(double A, double cw, double rootA2Alpha, double side)
{
    const double c = side * cw;
    return {A * ((A + 1) - (A - 1) * c + rootA2Alpha), side * 2 * A * ((A - 1) - (A + 1) * c),
            A * ((A + 1) - (A - 1) * c - rootA2Alpha), (A + 1) + (A - 1) * c + rootA2Alpha,
            side * -2 * ((A - 1) + (A + 1) * c),       (A + 1) + (A - 1) * c - rootA2Alpha};
}

Biquad design(const ParametricFilter& f, int sampleRate)
{
    const double A = std::pow(10.0, f.gainDb / 40.0);
    const double w0 = kTwoPi * f.hz / sampleRate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = alphaOf(f, A, w0, sw);
    const double rootA2Alpha = 2 * std::sqrt(A) * alpha;
    const double a0 = 1 + alpha, a2 = 1 - alpha;  // the passes', notch's and all-pass's poles
    switch (f.shape) {
    case FilterShape::lowShelf: return shelf(A, cw, rootA2Alpha, 1);
    case FilterShape::highShelf: return shelf(A, cw, rootA2Alpha, -1);
    case FilterShape::lowPass: return {(1 - cw) / 2, 1 - cw, (1 - cw) / 2, a0, -2 * cw, a2};
    case FilterShape::highPass: return {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, a0, -2 * cw, a2};
    case FilterShape::bandPass: return {alpha, 0, -alpha, a0, -2 * cw, a2};
    case FilterShape::notch: return {1, -2 * cw, 1, a0, -2 * cw, a2};
    case FilterShape::allPass: return {a2, -2 * cw, a0, a0, -2 * cw, a2};
    case FilterShape::peaking:
    default: return {1 + alpha * A, -2 * cw, 1 - alpha * A, 1 + alpha / A, -2 * cw, 1 - alpha / A};
    }
}

// |c0 + c1 z^-1 + c2 z^-2|^2 on the unit circle, written over phi = sin^2(w/2) as the
// cookbook advises: the plain sum of cosine terms cancels to noise far below a filter's
// frequency (a 5 Hz shelf at 192 kHz came out 0.12 dB wrong at 10 Hz and NaN at 1 Hz).
double squaredMagnitude(double c0, double c1, double c2, double phi)
{
    const double sum = c0 + c1 + c2;
    const double m =
        sum * sum - 4 * (c0 * c1 + 4 * c0 * c2 + c1 * c2) * phi + 16 * c0 * c2 * phi * phi;
    return m > 0 ? m : 0;
}

std::string numberText(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

struct ShapeName {
    const char* name;
    FilterShape shape;
    bool hasGain;
};

// The types equalizer configs write: Q-less passes (HP, LP) are Butterworth, their Q forms
// (HPQ, LPQ) take a Q; LSC and HSC are the shelves with a Q, S or slope.
const ShapeName kShapes[] = {
    {"pk", FilterShape::peaking, true},   {"peq", FilterShape::peaking, true},
    {"ls", FilterShape::lowShelf, true},  {"lsc", FilterShape::lowShelf, true},
    {"hs", FilterShape::highShelf, true}, {"hsc", FilterShape::highShelf, true},
    {"lp", FilterShape::lowPass, false},  {"lpq", FilterShape::lowPass, false},
    {"hp", FilterShape::highPass, false}, {"hpq", FilterShape::highPass, false},
    {"bp", FilterShape::bandPass, false}, {"no", FilterShape::notch, false},
    {"ap", FilterShape::allPass, false},
};

const ShapeName* shapeFromName(const std::string& name)
{
    for (const ShapeName& s : kShapes)
        if (lowerCase(name) == s.name) return &s;
    return nullptr;
}

// The number after a keyword, with its unit word skipped when present.
bool numberAfter(const std::vector<std::string>& t, size_t& i, const char* what, int line,
                 double& value, CurveMessage& error)
{
    if (i + 1 >= t.size()) return fail(error, line, std::string(what) + " without a number");
    const NumberRead read = readNumber(t[++i], value);
    if (read == NumberRead::notFinite)
        return fail(error, line, std::string(what) + " is not finite: " + t[i]);
    if (read != NumberRead::ok)
        return fail(error, line, std::string(what) + " is not a number: " + t[i]);
    return true;
}

// A shelf's slope after its type, "6dB" or "12 dB" (dB per octave): the cookbook's S, whose
// slope in dB per octave is proportional to it, 12 dB at S = 1.
bool shelfSlopeAt(const std::vector<std::string>& t, size_t& i, double& slope)
{
    double db = 0;
    const std::string word = lowerCase(t[i]);
    if (word.size() > 2 && word.compare(word.size() - 2, 2, "db") == 0 &&
        readNumber(word.substr(0, word.size() - 2), db) == NumberRead::ok) {
        slope = db / 12;
        return true;
    }
    if (i + 1 < t.size() && lowerCase(t[i + 1]) == "db" && readNumber(t[i], db) == NumberRead::ok) {
        slope = db / 12;
        ++i;
        return true;
    }
    return false;
}

// The Q a bandwidth in octaves stands for (the analog relation, for the range check).
double qOfBandwidth(double octaves) { return 1 / (2 * std::sinh(std::log(2.0) / 2 * octaves)); }

// Values that make no filter a listener meant: refused rather than fitted.
bool checkRanges(const ParametricFilter& f, int line, int sampleRate, CurveMessage& error)
{
    if (!(f.hz >= kMinInputHz && f.hz <= kMaxInputHz))
        return fail(error, line, "Fc " + numberText(f.hz) + " Hz is outside 1 Hz to 200 kHz");
    if (f.hz >= sampleRate / 2.0) return fail(error, line, "Fc at or above half the sample rate");
    if (std::abs(f.gainDb) > kMaxInputDb)
        return fail(error, line, "Gain " + numberText(f.gainDb) + " dB is beyond +-60 dB");
    const double q = f.bandwidthOctaves > 0 ? qOfBandwidth(f.bandwidthOctaves) : f.q;
    if (f.shelfSlope == 0 && !(q >= kMinQ && q <= kMaxQ))
        return fail(error, line,
                    (f.bandwidthOctaves > 0 ? "BW " + numberText(f.bandwidthOctaves) +
                                                  " octaves stands for Q " + numberText(q) + ", "
                                            : "Q " + numberText(q) + " is ") +
                        "outside 0.01 to 100");
    const double A = std::pow(10.0, f.gainDb / 40.0);
    if (f.shelfSlope != 0 &&
        !(f.shelfSlope > 0 && shelfSlopeTerm(A, f.shelfSlope) > 0 && f.shelfSlope <= kMaxQ))
        return fail(error, line,
                    "slope S " + numberText(f.shelfSlope) + " is too steep for this Gain");
    return true;
}

}  // namespace

bool parseFilter(const std::string& body, int line, int sampleRate, ParametricFilter& f, bool& on,
                 CurveMessage& error)
{
    std::istringstream in(body);
    std::vector<std::string> t;
    for (std::string word; in >> word;) t.push_back(word);
    on = !t.empty() && lowerCase(t[0]) == "on";
    if (!on && (t.empty() || lowerCase(t[0]) != "off"))
        return fail(error, line, "a filter must be ON or OFF");
    // An OFF filter is not read further; "None" is how measurement tools write an unused slot.
    if (!on || (t.size() == 2 && lowerCase(t[1]) == "none")) {
        on = false;
        return true;
    }
    const ShapeName* type = t.size() < 2 ? nullptr : shapeFromName(t[1]);
    if (!type)
        return fail(error, line,
                    "unknown filter type " + (t.size() < 2 ? std::string("(none)") : t[1]) +
                        " (PK, LS, HS, LSC, HSC, LP, HP, LPQ, HPQ, BP, NO or AP)");
    f = ParametricFilter{type->shape, 0, 0,
                         type->shape == FilterShape::peaking ? 0 : std::sqrt(0.5), 0};
    const bool shelf = f.shape == FilterShape::lowShelf || f.shape == FilterShape::highShelf;
    size_t i = 2;
    if (shelf && i < t.size() && shelfSlopeAt(t, i, f.shelfSlope)) ++i;
    bool hasGain = false, hasWidth = false;
    for (; i < t.size(); ++i) {
        const std::string key = lowerCase(t[i]);
        bool ok = true;
        if (key == "fc")
            ok = numberAfter(t, i, "Fc", line, f.hz, error);
        else if (key == "gain")
            ok = hasGain = numberAfter(t, i, "Gain", line, f.gainDb, error);
        else if (key == "q")
            ok = hasWidth = numberAfter(t, i, "Q", line, f.q, error);
        else if (key == "s" && shelf)
            ok = hasWidth = numberAfter(t, i, "S", line, f.shelfSlope, error);
        else if (key == "bw") {
            if (i + 1 < t.size() && lowerCase(t[i + 1]) == "oct") ++i;
            ok = hasWidth = numberAfter(t, i, "BW", line, f.bandwidthOctaves, error);
            if (ok && !(f.bandwidthOctaves > 0)) return fail(error, line, "BW must be above 0");
        } else if (key != "hz" && key != "db") {
            return fail(error, line, "unexpected word " + t[i] + " in a filter");
        }
        if (!ok) return false;
    }
    if (f.hz == 0) return fail(error, line, "a filter needs Fc");
    if (type->hasGain && !hasGain) return fail(error, line, "a filter needs a Gain");
    if (!type->hasGain) f.gainDb = 0;  // a pass, notch or all-pass has none to apply
    if (f.shape == FilterShape::peaking && !hasWidth)
        return fail(error, line, "a filter needs Q or BW above 0");
    return checkRanges(f, line, sampleRate, error);
}

std::vector<double> filterListGrid(int sampleRate)
{
    std::vector<double> hz;
    const double top = std::min(24000.0, sampleRate * 0.49);
    for (int k = 0; 10.0 * std::pow(2.0, k / 48.0) <= top; ++k)
        hz.push_back(10.0 * std::pow(2.0, k / 48.0));
    return hz;
}

double filterResponseDb(const ParametricFilter& filter, double hz, int sampleRate)
{
    const Biquad c = design(filter, sampleRate);
    const double s = std::sin(kTwoPi * hz / sampleRate / 2), phi = s * s;
    const double power =
        squaredMagnitude(c.b0, c.b1, c.b2, phi) / squaredMagnitude(c.a0, c.a1, c.a2, phi);
    return 10.0 * std::log10(std::max(power, 1e-24));
}

double filterListDb(const std::vector<ParametricFilter>& filters, double preampDb, double hz,
                    int sampleRate)
{
    double db = preampDb;
    for (const ParametricFilter& f : filters) db += filterResponseDb(f, hz, sampleRate);
    return db;
}
