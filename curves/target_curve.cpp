#include "target_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "text_lines.h"

namespace {

bool fail(CurveError& error, int line, const std::string& message)
{
    error = {line, message};
    return false;
}

std::string hzText(double hz)
{
    char text[32];
    snprintf(text, sizeof text, "%g Hz", hz);
    return text;
}

// Appends one point; frequencies must be above 0 and rise.
bool addPoint(TargetCurve& curve, double hz, double db, int line, CurveError& error)
{
    if (!(hz > 0)) return fail(error, line, "a frequency must be above 0 Hz, not " + hzText(hz));
    if (!curve.hz.empty() && hz <= curve.hz.back())
        return fail(error, line,
                    "frequencies not rising: " + hzText(hz) + " after " + hzText(curve.hz.back()));
    if (curve.hz.empty()) curve.firstLine = line;
    curve.hz.push_back(hz);
    curve.db.push_back(db);
    return true;
}

bool numberField(const std::string& field, const std::string& what, int line, double& value,
                 CurveError& error)
{
    switch (readNumber(field, value)) {
    case NumberRead::ok: return true;
    case NumberRead::notFinite: return fail(error, line, what + " is not finite: " + field);
    default: return fail(error, line, what + " is not a number: \"" + field + "\"");
    }
}

// "GraphicEQ: 20 -0.2; 21 -0.2; ..." (Preamp lines only move the level, which the fit chooses).
bool parseGraphic(const std::vector<TextLine>& lines, TargetCurve& curve, CurveError& error)
{
    bool seen = false;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (t.empty() || t[0] == '#' || startsWithNoCase(t, "preamp:")) continue;
        if (!startsWithNoCase(t, "graphiceq:"))
            return fail(error, l.number, "not a GraphicEQ, Preamp or # comment line");
        if (seen) return fail(error, l.number, "a second GraphicEQ line");
        seen = true;
        std::istringstream items(t.substr(10));
        int index = 0;
        for (std::string item; std::getline(items, item, ';');) {
            std::istringstream in(item);
            std::string f, g, extra;
            if (!(in >> f)) continue;  // an empty item, e.g. after a trailing ';'
            ++index;
            const std::string where = "point " + std::to_string(index);
            if (!(in >> g) || (in >> extra))
                return fail(
                    error, l.number,
                    where + ": expected \"frequency gain\", found \"" + trimSpaces(item) + "\"");
            double hz, db;
            if (!numberField(f, where + "'s frequency", l.number, hz, error) ||
                !numberField(g, where + "'s gain", l.number, db, error) ||
                !addPoint(curve, hz, db, l.number, error))
                return false;
        }
        if (curve.hz.empty()) return fail(error, l.number, "no points");
    }
    return true;
}

char separatorOf(const std::string& line)
{
    if (line.find(';') != std::string::npos) return ';';
    if (line.find('\t') != std::string::npos) return '\t';
    if (line.find(',') != std::string::npos) return ',';
    return ' ';
}

std::vector<std::string> splitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    if (separator == ' ') {
        std::istringstream in(line);
        for (std::string f; in >> f;) fields.push_back(f);
        return fields;
    }
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, separator);) {
        f = trimSpaces(f);
        if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
        // Semicolon and tab tables come from spreadsheets that may write a decimal comma.
        if (separator != ',') std::replace(f.begin(), f.end(), ',', '.');
        fields.push_back(f);
    }
    if (!line.empty() && line.back() == separator) fields.push_back("");
    return fields;
}

// The columns of a header line: which holds the frequency and which the curve.
bool chooseColumns(const std::vector<std::string>& header, const TextLine& l,
                   const std::string& wanted, size_t& freqColumn, size_t& valueColumn,
                   CurveError& error)
{
    std::vector<std::string> names;
    for (const std::string& h : header) names.push_back(lowerCase(trimSpaces(h)));
    freqColumn = names.size();
    for (size_t i = 0; i < names.size() && freqColumn == names.size(); ++i)
        if (names[i].compare(0, 4, "freq") == 0 || names[i] == "hz") freqColumn = i;
    if (freqColumn == names.size())
        return fail(error, l.number, "the header names no frequency column");
    valueColumn = names.size();
    const std::string pick = lowerCase(wanted.empty() ? "equalization" : wanted);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == pick) valueColumn = i;
    if (valueColumn == names.size() && !wanted.empty()) {
        std::string list;
        for (const std::string& h : header) list += (list.empty() ? "" : ", ") + h;
        return fail(error, l.number, "no column \"" + wanted + "\" (the header has " + list + ")");
    }
    for (size_t i = 0; i < names.size() && valueColumn == names.size(); ++i)
        if (i != freqColumn) valueColumn = i;
    if (valueColumn == names.size())
        return fail(error, l.number, "the header names no column beside the frequency");
    return true;
}

// A table: a header naming a frequency column (or none: frequency, then value), rows below.
bool parseTable(const std::vector<TextLine>& lines, const std::string& column, TargetCurve& curve,
                CurveError& error)
{
    char separator = 0;
    size_t freqColumn = 0, valueColumn = 1;
    std::string valueName = "the value";
    int lastLine = lines.empty() ? 1 : lines.back().number;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (t.empty() || t[0] == '#' || t[0] == '*') continue;
        if (!separator) {
            separator = separatorOf(t);
            const std::vector<std::string> first = splitFields(t, separator);
            double unused;
            if (readNumber(first[0], unused) != NumberRead::ok) {
                if (!chooseColumns(first, l, column, freqColumn, valueColumn, error)) return false;
                valueName = "\"" + first[valueColumn] + "\"";
                continue;
            }
            if (!column.empty())
                return fail(error, l.number, "no header line to find column \"" + column + "\" in");
        }
        const std::vector<std::string> fields = splitFields(t, separator);
        if (fields.size() <= std::max(freqColumn, valueColumn))
            return fail(error, l.number,
                        std::to_string(fields.size()) + " field(s), too few for " + valueName);
        double hz, db;
        if (!numberField(fields[freqColumn], "the frequency", l.number, hz, error) ||
            !numberField(fields[valueColumn], valueName, l.number, db, error) ||
            !addPoint(curve, hz, db, l.number, error))
            return false;
    }
    if (curve.hz.empty()) return fail(error, lastLine, "no points");
    return true;
}

}  // namespace

bool parseTargetCurve(const std::string& text, const TargetOptions& options, TargetCurve& curve,
                      CurveError& error)
{
    curve = TargetCurve{};
    const std::vector<TextLine> lines = splitLines(text);
    bool graphic = false;
    const TextLine* firstContent = nullptr;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (startsWithNoCase(t, "graphiceq:")) graphic = true;
        if (!firstContent && !t.empty() && t[0] != '#' && t[0] != '*') firstContent = &l;
    }
    if (!firstContent) return fail(error, lines.empty() ? 1 : lines.back().number, "no points");
    if (graphic) return parseGraphic(lines, curve, error);
    const std::string first = trimSpaces(firstContent->text);
    if (startsWithNoCase(first, "preamp:") || startsWithNoCase(first, "filter"))
        return parseFilterList(lines, options.sampleRate, curve, error);
    return parseTable(lines, options.column, curve, error);
}

double curveAt(const TargetCurve& curve, double hz)
{
    if (curve.sampleRate > 0)
        return filterListDb(curve.filters, curve.preampDb, hz, curve.sampleRate);
    const std::vector<double>& f = curve.hz;
    if (hz <= f.front()) return curve.db.front();
    if (hz >= f.back()) return curve.db.back();
    const size_t i = static_cast<size_t>(std::upper_bound(f.begin(), f.end(), hz) - f.begin());
    // Differences of logarithms: the logarithm of a ratio overflows between points far apart
    // (1e-308 Hz and 100 Hz); neighbours too close for their logarithms to differ give the
    // lower one's value.
    const double span = std::log(f[i]) - std::log(f[i - 1]);
    const double t = span > 0 ? (std::log(hz) - std::log(f[i - 1])) / span : 0.0;
    return curve.db[i - 1] + t * (curve.db[i] - curve.db[i - 1]);
}
