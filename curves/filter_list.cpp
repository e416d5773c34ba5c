#include "filter_list.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "target_curve.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

Biquad design(const ParametricFilter& f, int sampleRate)
{
    const double A = std::pow(10.0, f.gainDb / 40.0);
    const double w0 = kTwoPi * f.hz / sampleRate;
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double alpha = f.bandwidthOctaves > 0
                             ? sw * std::sinh(std::log(2.0) / 2 * f.bandwidthOctaves * w0 / sw)
                             : sw / (2 * f.q);
    const double rootA2Alpha = 2 * std::sqrt(A) * alpha;
    switch (f.shape) {
    case FilterShape::lowShelf:
        return {A * ((A + 1) - (A - 1) * cw + rootA2Alpha),
                2 * A * ((A - 1) - (A + 1) * cw),
                A * ((A + 1) - (A - 1) * cw - rootA2Alpha),
                (A + 1) + (A - 1) * cw + rootA2Alpha,
                -2 * ((A - 1) + (A + 1) * cw),
                (A + 1) + (A - 1) * cw - rootA2Alpha};
    case FilterShape::highShelf:
        return {A * ((A + 1) + (A - 1) * cw + rootA2Alpha),
                -2 * A * ((A - 1) + (A + 1) * cw),
                A * ((A + 1) + (A - 1) * cw - rootA2Alpha),
                (A + 1) - (A - 1) * cw + rootA2Alpha,
                2 * ((A - 1) - (A + 1) * cw),
                (A + 1) - (A - 1) * cw - rootA2Alpha};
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

bool fail(CurveError& error, int line, const std::string& message)
{
    error = {line, message};
    return false;
}

bool shapeFromName(const std::string& name, FilterShape& shape)
{
    const std::string n = lowerCase(name);
    if (n == "pk" || n == "peq")
        shape = FilterShape::peaking;
    else if (n == "lsc" || n == "ls")
        shape = FilterShape::lowShelf;
    else if (n == "hsc" || n == "hs")
        shape = FilterShape::highShelf;
    else
        return false;
    return true;
}

// The number after a keyword, with its unit word skipped when present.
bool numberAfter(const std::vector<std::string>& t, size_t& i, const char* what, int line,
                 double& value, CurveError& error)
{
    if (i + 1 >= t.size()) return fail(error, line, std::string(what) + " without a number");
    const NumberRead read = readNumber(t[++i], value);
    if (read == NumberRead::notFinite)
        return fail(error, line, std::string(what) + " is not finite: " + t[i]);
    if (read != NumberRead::ok)
        return fail(error, line, std::string(what) + " is not a number: " + t[i]);
    return true;
}

// "ON PK Fc 105 Hz Gain -2.7 dB Q 0.70", the part after "Filter N:". OFF filters give false
// with no error.
bool parseFilter(const std::string& body, int line, int sampleRate, ParametricFilter& f, bool& on,
                 CurveError& error)
{
    std::istringstream in(body);
    std::vector<std::string> t;
    for (std::string word; in >> word;) t.push_back(word);
    on = !t.empty() && lowerCase(t[0]) == "on";
    if (!on) {
        if (t.empty() || lowerCase(t[0]) != "off")
            return fail(error, line, "a filter must be ON or OFF");
        return true;
    }
    if (t.size() < 2 || !shapeFromName(t[1], f.shape))
        return fail(error, line,
                    "unknown filter type " + (t.size() < 2 ? std::string("(none)") : t[1]) +
                        " (PK, LSC, HSC, LS or HS)");
    f.hz = 0;
    f.gainDb = 0;
    f.q = f.shape == FilterShape::peaking ? 0 : std::sqrt(0.5);
    f.bandwidthOctaves = 0;
    bool hasGain = false;
    for (size_t i = 2; i < t.size(); ++i) {
        const std::string key = lowerCase(t[i]);
        bool ok = true;
        if (key == "fc")
            ok = numberAfter(t, i, "Fc", line, f.hz, error);
        else if (key == "gain")
            ok = hasGain = numberAfter(t, i, "Gain", line, f.gainDb, error);
        else if (key == "q")
            ok = numberAfter(t, i, "Q", line, f.q, error);
        else if (key == "bw") {
            if (i + 1 < t.size() && lowerCase(t[i + 1]) == "oct") ++i;
            ok = numberAfter(t, i, "BW", line, f.bandwidthOctaves, error);
        } else if (key != "hz" && key != "db") {
            return fail(error, line, "unexpected word " + t[i] + " in a filter");
        }
        if (!ok) return false;
    }
    if (!(f.hz > 0)) return fail(error, line, "a filter needs Fc above 0 Hz");
    if (f.hz >= sampleRate / 2.0) return fail(error, line, "Fc at or above half the sample rate");
    if (!hasGain) return fail(error, line, "a filter needs a Gain");
    if (!(f.q > 0) && !(f.bandwidthOctaves > 0))
        return fail(error, line, "a filter needs Q or BW above 0");
    return true;
}

// Where a list is evaluated: 1/48 octave from 10 Hz up to just below half the rate.
std::vector<double> listGrid(int sampleRate)
{
    std::vector<double> hz;
    const double top = std::min(24000.0, sampleRate * 0.49);
    for (int k = 0; 10.0 * std::pow(2.0, k / 48.0) <= top; ++k)
        hz.push_back(10.0 * std::pow(2.0, k / 48.0));
    return hz;
}

// A finite but enormous Gain (77744 dB) overflows the design into NaN: such a filter is
// refused at its line rather than turning the whole curve into NaN.
bool finiteOn(const std::vector<double>& grid, const ParametricFilter& f, int sampleRate)
{
    for (double hz : grid)
        if (!std::isfinite(filterResponseDb(f, hz, sampleRate))) return false;
    return true;
}

}  // namespace

double filterResponseDb(const ParametricFilter& filter, double hz, int sampleRate)
{
    const Biquad c = design(filter, sampleRate);
    const double s = std::sin(kTwoPi * hz / sampleRate / 2), phi = s * s;
    return 10.0 * std::log10(squaredMagnitude(c.b0, c.b1, c.b2, phi) /
                             squaredMagnitude(c.a0, c.a1, c.a2, phi));
}

double filterListDb(const std::vector<ParametricFilter>& filters, double preampDb, double hz,
                    int sampleRate)
{
    double db = preampDb;
    for (const ParametricFilter& f : filters) db += filterResponseDb(f, hz, sampleRate);
    return db;
}

bool parseFilterList(const std::vector<TextLine>& lines, int sampleRate, TargetCurve& curve,
                     CurveError& error)
{
    std::vector<ParametricFilter> filters;
    double preampDb = 0;
    const std::vector<double> grid = listGrid(sampleRate);
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (t.empty() || t[0] == '#') continue;
        const size_t colon = t.find(':');
        if (startsWithNoCase(t, "preamp:")) {
            std::istringstream in(t.substr(7));
            std::string number;
            in >> number;
            const NumberRead read = readNumber(number, preampDb);
            if (read != NumberRead::ok)
                return fail(error, l.number,
                            std::string("Preamp is ") +
                                (read == NumberRead::notFinite ? "not finite" : "not a number"));
        } else if (startsWithNoCase(t, "filter") && colon != std::string::npos) {
            ParametricFilter f{};
            bool on = false;
            if (!parseFilter(t.substr(colon + 1), l.number, sampleRate, f, on, error)) return false;
            if (on && !finiteOn(grid, f, sampleRate))
                return fail(error, l.number,
                            "the filter's response is not finite (Gain too large)");
            if (on) filters.push_back(f);
        } else {
            return fail(error, l.number, "not a Preamp or Filter line");
        }
    }
    curve.firstLine = lines.empty() ? 1 : lines.front().number;
    curve.filters = filters;
    curve.preampDb = preampDb;
    curve.sampleRate = sampleRate;
    curve.hz = grid;
    for (double hz : grid) curve.db.push_back(filterListDb(filters, preampDb, hz, sampleRate));
    return true;
}
