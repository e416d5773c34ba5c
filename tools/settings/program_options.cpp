/*
 * Turns the words of the command line into ProgramOptions in one pass from left to right, then
 * checks the line as a whole. The first plain word picks a row of the command table, and that row
 * decides which options may follow, so a command's own options have to come after its name. Each
 * value is checked as it is read, and the first error ends the scan with its reason. Numbers share
 * one path: splitDecimal settles the syntax, then strtod gives the value. The help text is built
 * from the same table and constants.
 */
#include "program_options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "commands.h"
#include "curves/band_fit.h"
#include "engine/band_layouts.h"
#include "engine/equalizer_settings.h"
#include "settings_history.h"
#include "text/text_lines.h"

namespace {

// The row's options are one string with spaces between them. A space on both sides of the list and
// of the option makes only whole words match: a bare search for "--b" would succeed inside "--by".
bool takes(const Command& command, const std::string& option)
{
    const std::string list = std::string(" ") + command.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
}

// "fit" for --dry-run: the commands whose rows take the option.
std::string commandsTaking(const std::string& option)
{
    std::string names;
    for (const Command& c : commandTable())
        if (takes(c, option)) names += (names.empty() ? "" : " or ") + std::string(c.name);
    return names;
}

// A number's text split as digits x 10^scale; false when it is not one.
struct DecimalText {
    // The value is digits x 10^scale with the sign kept apart: "-2.345" is negative, "2345" and
    // -3, and "1e1" is "1" and 1. Leading and trailing zeros stay in the digits.
    bool negative = false;
    std::string digits;
    long scale = 0;
};

// Digits and scale are added to what d already holds, so the caller passes a fresh one. On false,
// d may be partly filled.
bool splitDecimal(const std::string& text, DecimalText& d)
{
    size_t p = 0;
    // The end of the text counts as no digit, so the loops below need no bounds check of their
    // own. The cast matters because isdigit is undefined for a negative char.
    const auto isDigit = [&](size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) d.negative = text[p++] == '-';
    for (; isDigit(p); ++p) d.digits += text[p];
    // Each digit after the point joins the others and lowers the scale by one: "2.50" becomes
    // "250" with scale -2.
    if (p < text.size() && text[p] == '.')
        for (++p; isDigit(p); ++p) d.digits += text[p], --d.scale;
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (d.digits.empty()) return false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        const bool negativeExponent = p < text.size() && text[p] == '-';
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
        if (!isDigit(p)) return false;
        long exponent = 0;
        // The cap keeps a long row of exponent digits from overflowing the long, which has 32 bits
        // on Windows.
        for (; isDigit(p); ++p) exponent = std::min(exponent * 10 + (text[p] - '0'), 100000L);
        d.scale += negativeExponent ? -exponent : exponent;
    }
    // Anything left over, even a space, makes the text no number.
    return p == text.size();
}

// The text is read as a double first, so "1e3" and "1000.0" are both 1000. The range check comes
// before the cast, which would be undefined for a value that an int cannot hold. On false, value
// is untouched.
bool wholeNumber(const std::string& text, long lo, long hi, int& value)
{
    double v = 0;
    if (!parseNumber(text, v) || v != std::floor(v) || v < lo || v > hi) return false;
    value = static_cast<int>(v);
    return true;
}

bool parseRange(const std::string& text, double& low, double& high)
{
    // The search starts at the second character, so a leading minus belongs to the low end:
    // "-5-100" splits into -5 and 100 and then fails the test for a positive low. A low end with a
    // negative exponent is cut at that exponent's minus and refused.
    const size_t dash = text.find('-', 1);
    return dash != std::string::npos && parseNumber(text.substr(0, dash), low) &&
           parseNumber(text.substr(dash + 1), high) && low > 0 && high > low;
}

// The text of a limit: "18", "0.7".
std::string number(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string gainOutsideMessage(const std::string& argument)
{
    return argument + ": the gain must be a number of dB from " + number(-maxGainDb) + " to " +
           number(maxGainDb);
}

// The sample rates --rate takes.
constexpr int kLowestRate = 1000, kHighestRate = 1000000;

// One option with its value; false with the reason, which names what was expected.
bool applyOption(const std::string& option, const std::string& value, ProgramOptions& o,
                 std::string& error)
{
    // Each branch says what it expects next to its check, and the text is used only when the check
    // fails.
    std::string expected;
    const auto within = [&](const char* what, double limit, const char* unit, double& field) {
        expected = std::string(what) + " from " + number(-limit) + " to " + number(limit) + unit;
        return parseNumberWithin(value, limit, field);
    };
    bool ok = true;
    if (option == "--mode") {
        expected = "a layout from 0 to " + std::to_string(kLayoutCount - 1);
        ok = wholeNumber(value, 0, kLayoutCount - 1, o.mode);
    } else if (option == "--rate") {
        expected = "a whole sample rate from " + std::to_string(kLowestRate) + " to " +
                   std::to_string(kHighestRate) + " Hz";
        ok = wholeNumber(value, kLowestRate, kHighestRate, o.sampleRate);
    } else if (option == "--max-boost") {
        ok = within("a level", maxGainDb, " dB", o.maxBoostDb);
    } else if (option == "--range") {
        expected =
            "LO-HI in Hz, e.g. " + number(FitOptions{}.lowHz) + "-" + number(FitOptions{}.highHz);
        ok = parseRange(value, o.lowHz, o.highHz);
    } else if (option == "--bass") {
        ok = within("a gain", kShelfLimitDb, " dB", o.adjustments.bassDb);
    } else if (option == "--treble") {
        ok = within("a gain", kShelfLimitDb, " dB", o.adjustments.trebleDb);
    } else if (option == "--tilt") {
        ok = within("a slope", kTiltLimitDbPerOctave, " dB per octave",
                    o.adjustments.tiltDbPerOctave);
    } else if (option == "--column") {
        // Any text passes here, even an empty one, so ok stays true and no expectation is needed.
        o.column = value;
    } else if (option == "--plot") {
        o.plotPath = value;
    } else if (option == "--headphone") {
        expected = "a headphone's name";
        ok = !(o.headphone = value).empty();
    } else if (option == "--by") {
        o.by = value;
    } else if (option == "--source") {
        expected = "a URL or a folder";
        ok = !(o.source = value).empty();
    } else if (option == "--format") {
        expected = "reg, graphic or parametric";
        ok = value == "reg" || value == "graphic" || value == "parametric";
        // The field is set only for a known word, unlike the name and the source above, which are
        // stored first and then tested for being empty.
        if (ok) o.format = value;
    }
    if (!ok) error = option + " " + value + ": expected " + expected;
    return ok;
}

// What only the whole line shows: the command's own rule, the count of its words, the range
// against the rate.
bool checkWholeLine(const Command& command, ProgramOptions& o, std::string& error)
{
    // The command's own rule runs before the words are counted, so its reason is the one shown
    // when both would fail.
    if (command.checkLine && !command.checkLine(o, error)) return false;
    const int n = static_cast<int>(o.arguments.size());
    if (n < command.minArguments || n > command.maxArguments) {
        error = o.command + (command.maxArguments == 0  ? " takes no file"
                             : n < command.minArguments ? " needs a file"
                                                        : " takes one file");
        return false;
    }
    // Only a low end with nothing measurable above it refuses the line. A high end beyond half the
    // rate is accepted, and rangeNote words the note for it.
    if (takes(command, "--range") && o.lowHz >= highestMeasuredHz(o.sampleRate)) {
        char text[128];
        snprintf(text, sizeof text, "--range %g-%g lies above half the rate (%g Hz at %d Hz)",
                 o.lowHz, o.highHz, o.sampleRate * 0.5, o.sampleRate);
        error = text;
        return false;
    }
    return true;
}

}  // namespace

bool parseNumber(const std::string& text, double& value)
{
    DecimalText d;
    // strtod alone would also take leading spaces, hexadecimal, "inf" and "nan", so the syntax is
    // settled first. A number too large for a double, such as "1e999", passes the syntax but comes
    // back infinite and is refused; value has been overwritten by then.
    if (!splitDecimal(text, d)) return false;
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

bool parseNumberWithin(const std::string& text, double limit, double& value)
{
    double number = 0;
    if (!parseNumber(text, number) || std::abs(number) > limit) return false;
    value = number;
    return true;
}

std::string bandOutsideMessage(const std::string& argument, int bands)
{
    return argument + ": expected BAND=DB with a band from 0 to " + std::to_string(bands - 1);
}

bool parseBandGain(const std::string& text, BandGainArgument& gain, std::string& error)
{
    const size_t eq = text.find('=');
    double band = -1;
    // The band is held only against kMaxBands here, because the layout in use may be the stored
    // one, which the parser does not know.
    if (eq == std::string::npos || !parseNumber(text.substr(0, eq), band) ||
        band != std::floor(band) || band < 0 || band >= kMaxBands) {
        error = bandOutsideMessage(text, kMaxBands);
        return false;
    }
    // Hundredths from the digits themselves, so that "-2.345" is -234 and never -235.
    DecimalText d;
    double db = 0;
    // The extra 0.01 lets through a gain that the cut brings back to the limit: with a limit of
    // 18, "18.005" passes here and becomes 1800 hundredths. The exact test follows after the cut.
    if (!parseNumber(text.substr(eq + 1), db) || std::abs(db) > maxGainDb + 0.01 ||
        !splitDecimal(text.substr(eq + 1), d)) {
        error = gainOutsideMessage(text);
        return false;
    }
    std::string digits = d.digits;
    // Digits x 10^scale dB are digits x 10^(scale + 2) hundredths. For "2.5" the shift is 1, so
    // "25" gains a zero and becomes 250; for "-2.345" it is -1, so "2345" loses its last digit and
    // becomes 234. When more digits go than there are, as in "1e-5", the empty rest counts as 0.
    // The cap of 8 zeros matters only for a zero with a large exponent, since other numbers of
    // that size have failed the test above.
    const long shift = d.scale + 2;
    if (shift >= 0)
        digits.append(static_cast<size_t>(std::min(shift, 8L)), '0');
    else
        digits.erase(digits.size() - std::min(digits.size(), static_cast<size_t>(-shift)));
    long hundredths = 0;
    // The cap leaves room for one more step in a 32-bit long: 100000000 * 10 + 9 still fits.
    for (char c : digits) hundredths = std::min(hundredths * 10 + (c - '0'), 100000000L);
    if (hundredths > maxGainDb * 100) {
        error = gainOutsideMessage(text);
        return false;
    }
    // The sign is applied after the cut, so both signs are cut toward zero.
    gain = {static_cast<int>(band), static_cast<int>(d.negative ? -hundredths : hundredths)};
    return true;
}

std::string rangeNote(double lowHz, double highHz, int sampleRate)
{
    if (highHz <= sampleRate * 0.5) return "";
    char text[160];
    snprintf(text, sizeof text,
             "note: the range %g-%g Hz goes beyond half the rate (%g Hz at %d Hz): measured "
             "over %g-%.0f Hz",
             lowHz, highHz, sampleRate * 0.5, sampleRate, lowHz, highestMeasuredHz(sampleRate));
    return text;
}

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& o, std::string& error)
{
    const Command* command = nullptr;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help wins over whatever follows and skips the check of the whole line, so "fit --help"
        // needs no file. An error in an earlier word is still reported first.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return true;
        }
        // Only a word longer than "--" that starts with it is an option. Something like "-3"
        // counts as a command or an argument.
        const bool isOption = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
        // --reg belongs to no command and may stand before one. --dry-run passes here so that its
        // own branch below can name the commands that take it.
        if (isOption && arg != "--reg" && arg != "--dry-run" &&
            (!command || !takes(*command, arg))) {
            error = command ? o.command + " takes no option " + arg : "unknown option " + arg;
            return false;
        }
        if (isOption && !given.insert(arg).second) {
            error = arg + " is given twice";
            return false;
        }
        if (arg == "--dry-run") {
            if (!command || !takes(*command, arg)) {
                error = arg + " goes with " + commandsTaking(arg);
                return false;
            }
            o.dryRun = true;
        } else if (arg == "--refresh") {
            o.refresh = true;
        } else if (isOption) {
            // The next word is the value whatever it looks like, so "--bass -3" works.
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            if (arg == "--reg")
                o.regFile = argv[++i];
            else if (!applyOption(arg, argv[++i], o, error))
                return false;
        } else if (!command) {
            command = findCommand(arg);
            if (!command) {
                error = "unknown command " + arg;
                return false;
            }
            o.command = arg;
        } else {
            o.arguments.push_back(arg);
        }
    }
    // Reached with no words at all, or with nothing but --reg FILE.
    if (!command) {
        error = "no command given";
        return false;
    }
    return checkWholeLine(*command, o, error);
}

std::string octaveSpacing(int mode)
{
    // Rounding to whole thirds absorbs the inexact bandwidth: 0.667 x 3 gives 2 and "2/3 octave",
    // 1 x 3 gives 3 and plain "1 octave".
    const long thirds = std::lround(bandwidthOctaves(mode) * 3);
    return (thirds == 3 ? "1" : std::to_string(thirds) + "/3") + " octave";
}

namespace {

// Where a command's summary starts in --help, and how far its lines may go.
constexpr size_t kSummaryColumn = 41, kUsageWidth = 88;

// The usage's numbers, from the constants that the parser and the fit use.
std::string withConstants(std::string text)
{
    const FitOptions defaults;
    const std::pair<const char*, double> values[] = {
        {"{maxGainDb}", maxGainDb},
        {"{historyDepth}", kHistoryDepth},
        {"{defaultMaxBoostDb}", defaults.maxBoostDb},
        {"{defaultLowHz}", defaults.lowHz},
        {"{defaultHighHz}", defaults.highHz},
        {"{bassShelfHz}", kBassShelfHz},
        {"{trebleShelfKHz}", kTrebleShelfHz / 1000},
        {"{shelfQ}", kShelfQ},
        {"{tiltPivotKHz}", kTiltPivotHz / 1000},
    };
    // A name is replaced wherever it occurs. The inner loop ends because number() never writes a
    // brace.
    for (const auto& [name, value] : values)
        for (size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, std::strlen(name), number(value));
    return text;
}

// A row's usage lines: each synopsis indented, each summary at kSummaryColumn, on the line of
// its synopsis where both fit.
void appendUsage(std::string& text, const std::string& usage)
{
    for (const TextLine& line : splitLines(usage)) {
        // A tab parts the synopsis from its summary. Without one, the entire line is synopsis, as
        // substr then runs to the end.
        const size_t tab = line.text.find('\t');
        const std::string summary = tab == std::string::npos ? "" : line.text.substr(tab + 1);
        std::string out = "  " + line.text.substr(0, tab);
        if (!summary.empty()) {
            // The size test spots a line with no synopsis, only the indent, which would otherwise
            // leave a blank line above its summary.
            if (out.size() > 2 && out.size() + 1 + summary.size() > kUsageWidth) {
                text += out + "\n";
                out.clear();
            }
            // A synopsis that reaches past the column still gets one space before its summary.
            out.resize(std::max(kSummaryColumn, out.size() + 1), ' ');
            out += summary;
        }
        text += out + "\n";
    }
}

// "layouts (--mode): 0 = 10 bands, 1 = 11 (1 octave apart); 2 = 15, ...", from the engine's
// table, the layouts of one spacing together.
std::string layoutsNote()
{
    std::string text = "layouts (--mode):";
    size_t lineStart = 0;
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        std::string item = std::to_string(mode) + " = " + std::to_string(bandCountTable[mode]);
        if (mode == 0) item += " bands";
        const bool last = mode + 1 == kLayoutCount;
        // The spacing is written once, after the last layout of a run that shares it; the ones
        // before end in a comma.
        if (!last && octaveSpacing(mode + 1) == octaveSpacing(mode))
            item += ",";
        else
            item += " (" + octaveSpacing(mode) +
                    (octaveSpacing(mode) == octaveSpacing(0) ? " apart)" : ")") + (last ? "" : ";");
        if (text.size() - lineStart + 1 + item.size() > kUsageWidth) {
            // Taken before the line break is added, so the + 1 steps over it to the first
            // character of the new line.
            lineStart = text.size() + 1;
            text += "\n ";
        }
        text += " " + item;
    }
    return text + "\n";
}

const char kUsageNotes[] =
    "fit: --max-boost the response's peak (default {defaultMaxBoostDb} dB, never a boost); "
    "--range {defaultLowHz}-{defaultHighHz} by\n"
    "  default; --bass adds a low shelf at {bassShelfHz} Hz, --treble a high shelf at "
    "{trebleShelfKHz} kHz (Q {shelfQ}),\n"
    "  --tilt dB per octave about {tiltPivotKHz} kHz, to the target\n"
    "--reg FILE works on a REGEDIT4 file standing in for the registry (the only store natively).\n"
    "Exit status: 0 done, 1 a file or the settings could not be read or written, 2 a bad\n"
    "command line (nothing stored).\n";

}  // namespace

std::string programUsage()
{
    std::string text = "usage: mveq_settings [--reg FILE] COMMAND ...\n";
    // The constants go in before the layout, so that line widths are measured on the real numbers
    // and not on the names in braces.
    for (const Command& command : commandTable()) appendUsage(text, withConstants(command.usage));
    return text + layoutsNote() + withConstants(kUsageNotes);
}
