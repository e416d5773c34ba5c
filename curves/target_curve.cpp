/*
 * Reads a target curve from a file's bytes, either an equalizer config or a table of frequencies
 * and levels, and evaluates it at a frequency. parseTargetCurve picks the format from the lines,
 * and both readers collect Points with their line numbers, check them, and then reduce them to
 * rising frequencies without repeats. A config with active filters is kept as filters and preamp,
 * so that curveAt can compute its response directly; other curves are interpolated between their
 * points. A fault ends the reading with an error at its line, while oddities that can be put right
 * become warnings.
 */
#include "target_curve.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "text/text_encoding.h"
#include "text/text_lines.h"

namespace {

// Beyond this no level is a sound's, whatever the curve's median.
constexpr double kMaxLevelDb = 200;

std::string numberText(double value, const char* unit)
{
    char text[48];
    snprintf(text, sizeof text, "%g %s", value, unit);
    return text;
}

// A value as read, with its line, so that checks made after all the rows are in can still name the
// one at fault.
struct Point {
    double hz, db;
    int line;
};

// Reads one number; what names the field in the error, as in "point 3's gain is not a number".
bool numberField(const std::string& field, const std::string& what, int line, double& value,
                 CurveError& error)
{
    switch (readNumber(field, value)) {
    case NumberRead::ok: return true;
    case NumberRead::notFinite: return fail(error, line, what + " is not finite: " + field);
    default: return fail(error, line, what + " is not a number: \"" + field + "\"");
    }
}

bool addPoint(std::vector<Point>& points, double hz, double db, int line, CurveError& error)
{
    // Written as a negated range test so that a value that compares false with everything is
    // refused too. Zero and negative frequencies must not get through, since the interpolation
    // takes logarithms.
    if (!(hz >= kMinInputHz && hz <= kMaxInputHz))
        return fail(error, line,
                    "a frequency must be from 1 Hz to 200 kHz, not " + numberText(hz, "Hz"));
    points.push_back({hz, db, line});
    return true;
}

// The level a curve's values are measured from: 0 dB for a correction, the median for a
// measurement in dB SPL (80 dB and up). Of the two middle values the one nearer 0, so that
// of two points a wild one is measured from the other.
double referenceLevel(std::vector<double> values)
{
    // Takes a copy because it sorts, while the caller's points must keep their order.
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Levels of 80, 85 and 90 dB give the middle 85, which is above 60 and becomes the reference;
    // -3, 0 and 4 give 0. With the two values 2 and 500, 2 is the nearer to 0, so the reference is
    // 0 and it is the 500 that gets refused.
    double middle = values[n / 2];
    if (n % 2 == 0 && std::abs(values[n / 2 - 1]) < std::abs(middle)) middle = values[n / 2 - 1];
    return std::abs(middle) > kMaxInputDb ? middle : 0.0;
}

// Values a listener's curve cannot mean: beyond +-60 dB of its level, or of any sound's.
bool checkLevels(const std::vector<Point>& points, CurveError& error)
{
    std::vector<double> db;
    for (const Point& p : points) db.push_back(p.db);
    const double level = referenceLevel(db);
    const auto where = [](const Point& p) {
        return numberText(p.db, "dB") + " at " + numberText(p.hz, "Hz");
    };
    for (const Point& p : points)
        if (std::abs(p.db - level) > kMaxInputDb)
            return fail(error, p.line,
                        where(p) + (level == 0 ? " is beyond +-60 dB"
                                               : " is more than 60 dB from the curve's median (" +
                                                     numberText(level, "dB") + ")"));
    // The first loop measures from the median, so a whole curve near 250 dB would pass it; this
    // one holds the levels to an absolute limit.
    for (const Point& p : points)
        if (std::abs(p.db) > kMaxLevelDb)
            return fail(error, p.line, where(p) + " is beyond +-200 dB");
    return true;
}

// The points at rising frequencies: sorted when they were not, repeated frequencies averaged,
// each told once.
void risingPoints(std::vector<Point> points, std::vector<double>& hz, std::vector<double>& db,
                  std::vector<CurveMessage>& warnings)
{
    const auto lower = [](const Point& a, const Point& b) { return a.hz < b.hz; };
    // The comparison is strict, so equal frequencies side by side do not count as out of order;
    // they are dealt with by the averaging below.
    const auto unsorted = std::is_sorted_until(points.begin(), points.end(), lower);
    if (unsorted != points.end()) {
        warnings.push_back(
            {unsorted->line, "frequencies not in rising order: the points are sorted"});
        // Stable, so that points at one frequency keep the file's order and the repeat reported
        // below is the later line, not the first to name it.
        std::stable_sort(points.begin(), points.end(), lower);
    }
    int repeats = 0, firstRepeat = 0;
    for (size_t i = 0; i < points.size();) {
        size_t end = i + 1;
        double sum = points[i].db;
        // Only exactly equal frequencies are merged, and the whole group is averaged at once: 2, 4
        // and 6 dB at 100 Hz become one point of 4 dB.
        for (; end < points.size() && points[end].hz == points[i].hz; ++end) sum += points[end].db;
        // Counts groups, not extra points; the && keeps repeats unchanged for a lone point. The
        // line kept is that of the lowest repeated frequency.
        if (end - i > 1 && repeats++ == 0) firstRepeat = points[i + 1].line;
        hz.push_back(points[i].hz);
        db.push_back(sum / static_cast<double>(end - i));
        i = end;
    }
    if (repeats > 0)
        warnings.push_back({firstRepeat, std::to_string(repeats) + " repeated frequenc" +
                                             (repeats == 1 ? "y" : "ies") +
                                             ": the values at each averaged"});
}

// Straight lines in dB over log frequency, the end values held beyond the points.
double between(const std::vector<double>& f, const std::vector<double>& db, double hz)
{
    // Needs at least one point. These two exits also guarantee that upper_bound below finds an
    // index from 1 to the last, so f[i - 1] and f[i] both exist.
    if (hz <= f.front()) return db.front();
    if (hz >= f.back()) return db.back();
    const size_t i = static_cast<size_t>(std::upper_bound(f.begin(), f.end(), hz) - f.begin());
    // Differences of logarithms: the logarithm of a ratio overflows between points far apart
    // (1e-308 Hz and 100 Hz); neighbours too close for their logarithms to differ give the
    // lower one's value.
    const double span = std::log(f[i]) - std::log(f[i - 1]);
    // With 0 dB at 100 Hz and 6 dB at 1000 Hz, 316.2 Hz lies halfway in log frequency, so t is 0.5
    // and the result 3 dB.
    const double t = span > 0 ? (std::log(hz) - std::log(f[i - 1])) / span : 0.0;
    return db[i - 1] + t * (db[i] - db[i - 1]);
}

// The items of a GraphicEQ line after its colon: "20 -0.2; 21 -0.2; ...".
bool parseGraphicItems(const std::string& items, int line, std::vector<Point>& points,
                       CurveError& error)
{
    std::istringstream list(items);
    int index = 0;
    for (std::string item; std::getline(list, item, ';');) {
        std::istringstream in(item);
        std::string f, g, extra;
        if (!(in >> f)) continue;  // an empty item, e.g. after a trailing ';'
        // Counted after the empty items are passed over, so the number in a message is that of the
        // points written, not of the semicolons.
        ++index;
        const std::string where = "point " + std::to_string(index);
        // Exactly two words are accepted; a missing gain and a third word, such as a unit, get the
        // same message.
        if (!(in >> g) || (in >> extra))
            return fail(
                error, line,
                where + ": expected \"frequency gain\", found \"" + trimSpaces(item) + "\"");
        double hz, db;
        if (!numberField(f, where + "'s frequency", line, hz, error) ||
            !numberField(g, where + "'s gain", line, db, error) ||
            !addPoint(points, hz, db, line, error))
            return false;
    }
    if (points.empty()) return fail(error, line, "no points");
    // Checked line by line, so each GraphicEQ line is measured against its own median.
    return checkLevels(points, error);
}

// A config line's command: the word before its colon, lower case ("filter 1" for "Filter 1:").
std::string commandOf(const std::string& line)
{
    // A line without a colon has the empty command, which matches no known one.
    const size_t colon = line.find(':');
    return colon == std::string::npos ? "" : lowerCase(trimSpaces(line.substr(0, colon)));
}

bool isFilterCommand(const std::string& command)
{
    // Takes "filter", "filter 1" and "filter1" but not "filters", which configLine then refuses as
    // unknown.
    return command.compare(0, 6, "filter") == 0 &&
           (command.size() == 6 || command[6] == ' ' ||
            std::isdigit(static_cast<unsigned char>(command[6])));
}

// Lines that change nothing a curve can show, or that name what is not here.
const char* skippedCommand(const std::string& command)
{
    // The text returned is the warning to give; null means that the command is not one of these
    // and must be judged further.
    if (command == "include") return "Include: line skipped (the file it names is not read)";
    if (command == "device") return "Device: line skipped (what follows is used for any device)";
    if (command == "copy") return "Copy: line skipped (channels are not mixed)";
    if (command == "eval") return "Eval: line skipped (expressions are not evaluated)";
    return nullptr;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(lowerCase(w));
    return out;
}

// Which channel's lines make the curve: L where a Channel: line names it, else the first one
// named; lines for ALL count too. Empty when every line is for every channel.
std::string chooseChannel(const std::vector<TextLine>& lines, std::vector<CurveMessage>& warnings)
{
    // Runs over the whole file before any line is applied, since L may be named after other
    // channels and still wins: "Channel: R" followed later by "Channel: L" chooses L.
    std::string first, chosen;
    int at = 0;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (commandOf(t) != "channel") continue;
        for (const std::string& name : words(t.substr(t.find(':') + 1))) {
            // "all" names no channel of its own, so a file with nothing but "Channel: all" leaves
            // both names empty and gets no warning. The line number follows whichever name is
            // chosen.
            if (name != "all" && first.empty()) first = name, at = l.number;
            if (name == "l" && chosen.empty()) chosen = name, at = l.number;
        }
    }
    if (chosen.empty()) chosen = first;
    if (!chosen.empty()) {
        std::string upper = chosen;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        warnings.push_back({at, "Channel: the curve is the lines for " + upper +
                                    (chosen == "l" ? "" : " (the first channel named)") +
                                    " and for every channel"});
    }
    return chosen;
}

// What the active lines of a config add up to: the sum of the preamps, the filters that are on,
// and one layer of points for each GraphicEQ line. graphicLine is the line of the first such
// layer.
struct ConfigParts {
    double preampDb = 0;
    std::vector<ParametricFilter> filters;
    std::vector<std::vector<Point>> layers;
    int graphicLine = 0;
};

// Applies one line to parts. Lines of other channels are parsed and checked as well, with active
// deciding only whether the result is kept, so a fault anywhere in the file is reported.
bool configLine(const TextLine& l, const std::string& t, bool active, int sampleRate,
                ConfigParts& parts, std::vector<CurveMessage>& warnings, CurveError& error)
{
    const std::string command = commandOf(t);
    // Without a colon, find gives npos, and npos + 1 wraps to 0, so rest is the whole line; the
    // command is then empty and the last branch refuses it.
    const std::string rest = t.substr(t.find(':') + 1);
    if (command == "preamp") {
        double db = 0;
        std::istringstream in(rest);
        // Only the first word is read as the number, which leaves a unit after it, as in "-6.6
        // dB", unread.
        std::string number;
        in >> number;
        const NumberRead read = readNumber(number, db);
        if (read != NumberRead::ok)
            return fail(error, l.number,
                        std::string("Preamp is ") +
                            (read == NumberRead::notFinite ? "not finite" : "not a number"));
        if (std::abs(db) > kMaxInputDb)
            return fail(error, l.number, "Preamp " + numberText(db, "dB") + " is beyond +-60 dB");
        // Several Preamp lines add up; the limit above holds for each one, not for the sum.
        if (active) parts.preampDb += db;
    } else if (isFilterCommand(command)) {
        ParametricFilter f{};
        bool on = false;
        if (!parseFilter(rest, l.number, sampleRate, f, on, error)) return false;
        if (on && active) parts.filters.push_back(f);
    } else if (command == "graphiceq") {
        std::vector<Point> points;
        if (!parseGraphicItems(rest, l.number, points, error)) return false;
        if (active) {
            if (parts.layers.empty()) parts.graphicLine = l.number;
            parts.layers.push_back(points);
        }
    } else if (const char* skipped = skippedCommand(command)) {
        warnings.push_back({l.number, skipped});
    } else if (command != "channel") {
        return fail(error, l.number, "not a Preamp, Filter, GraphicEQ, Channel or # comment line");
    }
    return true;
}

// The GraphicEQ lines summed at every frequency any of them names.
void sumLayers(const std::vector<std::vector<Point>>& layers, TargetCurve& curve)
{
    std::vector<std::vector<double>> hz(layers.size()), db(layers.size());
    std::vector<double> all;
    for (size_t i = 0; i < layers.size(); ++i) {
        // Each layer is sorted and averaged by itself before the layers are added; otherwise a
        // frequency named by two lines would be averaged as a repeat instead of summed.
        risingPoints(layers[i], hz[i], db[i], curve.warnings);
        all.insert(all.end(), hz[i].begin(), hz[i].end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    curve.graphicHz = all;
    // Every layer is straight in log frequency between its points, so their sum is too between
    // neighbours of the merged list, and no other frequencies are needed. Where a layer has no
    // points it gives its held end value: 2 dB at 100 Hz and 4 dB at 1 kHz, plus a layer with the
    // single point 1 dB, make 3 and 5 dB.
    for (double f : all) {
        double sum = 0;
        for (size_t i = 0; i < layers.size(); ++i) sum += between(hz[i], db[i], f);
        curve.graphicDb.push_back(sum);
    }
}

// An equalizer config: its Preamp, Filter and GraphicEQ lines applied in order, for one
// channel.
bool parseConfig(const std::vector<TextLine>& lines, int sampleRate, TargetCurve& curve,
                 CurveError& error)
{
    const std::string channel = chooseChannel(lines, curve.warnings);
    ConfigParts parts;
    // Lines before the first Channel line apply to every channel.
    bool active = true;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (t.empty() || t[0] == '#') continue;
        // With no channel chosen, active stays true throughout. Otherwise each Channel line
        // replaces the selection before it, and the lines after it count if it names the chosen
        // channel or all.
        if (commandOf(t) == "channel" && !channel.empty()) {
            const std::vector<std::string> names = words(t.substr(t.find(':') + 1));
            active = std::find(names.begin(), names.end(), channel) != names.end() ||
                     std::find(names.begin(), names.end(), "all") != names.end();
        }
        if (!configLine(l, t, active, sampleRate, parts, curve.warnings, error)) return false;
    }
    if (!parts.layers.empty()) sumLayers(parts.layers, curve);
    // With layers alone the points themselves are the curve, so they move to hz and db and the
    // graphic pair is emptied. sampleRate is not set on this path, which is how curveAt knows to
    // interpolate.
    if (parts.filters.empty() && !parts.layers.empty()) {  // the preamp only moves the level
        curve.hz = curve.graphicHz;
        curve.db = curve.graphicDb;
        curve.graphicHz.clear();
        curve.graphicDb.clear();
        curve.firstLine = parts.graphicLine;
        return true;
    }
    // The filters, preamp and rate must be in place before the loop below, because curveAt reads
    // them. A config with just a Preamp also comes here and gives a flat curve.
    curve.firstLine = lines.empty() ? 1 : lines.front().number;
    curve.filters = parts.filters;
    curve.preampDb = parts.preampDb;
    curve.sampleRate = sampleRate;
    curve.hz = filterListGrid(sampleRate);
    for (double hz : curve.hz) {
        curve.db.push_back(curveAt(curve, hz));
        if (!std::isfinite(curve.db.back()))
            return fail(error, curve.firstLine, "the filters' response is not finite");
    }
    return true;
}

char separatorOf(const std::string& line)
{
    // The order matters: a line with semicolons or tabs may hold commas inside its numbers, so the
    // comma is tried after both. A line with none of the three is split at white space.
    if (line.find(';') != std::string::npos) return ';';
    if (line.find('\t') != std::string::npos) return '\t';
    if (line.find(',') != std::string::npos) return ',';
    return ' ';
}

std::vector<std::string> splitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    // Runs of white space count as one separator here, while the other separators keep empty
    // fields, so that later columns stay in place.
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
    // getline yields no field after a final separator, so "20;" would give one field; the empty
    // second one is added here.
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
    // The number of columns, which is no valid index, stands for "not found yet" in both results.
    freqColumn = names.size();
    for (size_t i = 0; i < names.size() && freqColumn == names.size(); ++i)
        if (names[i].compare(0, 4, "freq") == 0 || names[i] == "hz") freqColumn = i;
    if (freqColumn == names.size())
        return fail(error, l.number, "the header names no frequency column");
    valueColumn = names.size();
    // Without a wanted column, "equalization" is preferred; when the header lacks it, the first
    // column beside the frequency is taken further down. A wanted name that is missing is an error
    // instead, so that another column is not used unnoticed.
    const std::string pick = lowerCase(wanted.empty() ? "equalization" : wanted);
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == pick) valueColumn = i;
    // Can be reached only with a wanted name: "equalization" never matches a frequency column, and
    // freqColumn is a real index by now.
    if (valueColumn == freqColumn)
        return fail(error, l.number,
                    "column \"" + wanted + "\" is the frequency column: name a column of dB");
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

bool startsWithNumber(const std::string& line)
{
    // The separator is judged from this line alone, since the table's own is not known yet when
    // titles are passed over.
    const std::vector<std::string> fields = splitFields(line, separatorOf(line));
    double unused;
    return !fields.empty() && readNumber(fields[0], unused) == NumberRead::ok;
}

// A table: a header naming a frequency column (or none: frequency, then value), rows below.
// Lines above the header that are not rows either are a title (a measurement's name).
bool parseTable(const std::vector<TextLine>& lines, const std::string& column, TargetCurve& curve,
                CurveError& error)
{
    // Holds pointers into lines, which outlives it. It has at least one entry, because
    // parseTargetCurve comes here only after finding a line that passes this same test;
    // content[header] below relies on that.
    std::vector<const TextLine*> content;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        if (!t.empty() && t[0] != '#' && t[0] != '*') content.push_back(&l);
    }
    size_t header = 0;  // the header's index in content, or the first row's when there is none
    while (header < content.size() && !startsWithNumber(trimSpaces(content[header]->text)))
        ++header;
    // The header is the line just above the first row: for a title, "freq,raw" and "20,1.5" the
    // search stops at 2, header becomes 1 and one title line is skipped. If the first line is
    // already a row, or no line is one, it is 0.
    header = header == content.size() ? 0 : header > 0 ? header - 1 : 0;
    if (header > 0)
        curve.warnings.push_back({content[0]->number, std::to_string(header) +
                                                          " line(s) of title before the header "
                                                          "skipped"});
    const TextLine& first = *content[header];
    // Taken from the header, or from the first row where there is none, and then used for the
    // whole table.
    const char separator = separatorOf(trimSpaces(first.text));
    size_t freqColumn = 0, valueColumn = 1;
    std::string valueName = "the value";
    std::vector<Point> points;
    size_t row = header;
    if (!startsWithNumber(trimSpaces(first.text))) {
        const std::vector<std::string> names = splitFields(trimSpaces(first.text), separator);
        if (!chooseColumns(names, first, column, freqColumn, valueColumn, error)) return false;
        valueName = "\"" + names[valueColumn] + "\"";
        ++row;
    } else if (!column.empty()) {
        // A named column cannot be honoured in a table without a header, and falling back to the
        // second column would hide that.
        return fail(error, first.number, "no header line to find column \"" + column + "\" in");
    }
    for (; row < content.size(); ++row) {
        const TextLine& l = *content[row];
        const std::vector<std::string> fields = splitFields(trimSpaces(l.text), separator);
        // Rows may have more fields than are used; they need only reach the further of the two
        // columns.
        if (fields.size() <= std::max(freqColumn, valueColumn))
            return fail(error, l.number,
                        std::to_string(fields.size()) + " field(s), too few for " + valueName);
        double hz, db;
        if (!numberField(fields[freqColumn], "the frequency", l.number, hz, error) ||
            !numberField(fields[valueColumn], valueName, l.number, db, error) ||
            !addPoint(points, hz, db, l.number, error))
            return false;
    }
    if (points.empty()) return fail(error, lines.empty() ? 1 : lines.back().number, "no points");
    // Comes before risingPoints, which drops the line numbers and averages repeats, so that a wild
    // value could hide in a mean.
    if (!checkLevels(points, error)) return false;
    curve.firstLine = points.front().line;
    risingPoints(points, curve.hz, curve.db, curve.warnings);
    return true;
}

bool isConfigCommand(const std::string& line)
{
    const std::string command = commandOf(line);
    for (const char* known :
         {"preamp", "graphiceq", "channel", "include", "device", "copy", "eval"})
        if (command == known) return true;
    // Looser than isFilterCommand on purpose of choosing a format: any line that begins with
    // "filter" leads to the config reader, where a malformed one gets a config's error message.
    return startsWithNoCase(line, "filter");
}

}  // namespace

bool parseTargetCurve(const std::string& bytes, const TargetOptions& options, TargetCurve& curve,
                      CurveError& error)
{
    // Clears what an earlier call left. On failure the curve may be partly filled, so it is to be
    // used only when the result is true.
    curve = TargetCurve{};
    const std::vector<TextLine> lines = splitLines(utf8FromBytes(bytes));
    bool graphic = false;
    const TextLine* firstContent = nullptr;
    for (const TextLine& l : lines) {
        const std::string t = trimSpaces(l.text);
        // One GraphicEQ line anywhere makes the file a config, whatever stands first; otherwise
        // the first line with content decides.
        if (startsWithNoCase(t, "graphiceq:")) graphic = true;
        if (!firstContent && !t.empty() && t[0] != '#' && t[0] != '*') firstContent = &l;
    }
    if (!firstContent) return fail(error, lines.empty() ? 1 : lines.back().number, "no points");
    const bool read = graphic || isConfigCommand(trimSpaces(firstContent->text))
                          ? parseConfig(lines, options.sampleRate, curve, error)
                          : parseTable(lines, options.column, curve, error);
    // Warnings arise out of file order: the channel's comes before the lines are read, and those
    // on repeats after. Stable sorting keeps the order of those on the same line, and it is done
    // for a failed read too.
    std::stable_sort(curve.warnings.begin(), curve.warnings.end(),
                     [](const CurveMessage& a, const CurveMessage& b) { return a.line < b.line; });
    return read;
}

double curveAt(const TargetCurve& curve, double hz)
{
    // Set for a config with filters or a preamp alone. Its response is computed at hz itself
    // rather than read between grid points, so narrow filters keep their full height; the
    // GraphicEQ part is interpolated and added.
    if (curve.sampleRate > 0)
        return filterListDb(curve.filters, curve.preampDb, hz, curve.sampleRate) +
               (curve.graphicHz.empty() ? 0.0 : between(curve.graphicHz, curve.graphicDb, hz));
    return between(curve.hz, curve.db, hz);
}
