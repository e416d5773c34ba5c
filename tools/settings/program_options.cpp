#include "program_options.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "curves/band_fit.h"
#include "engine/band_layouts.h"
#include "engine/equalizer_settings.h"

const char kProgramUsage[] =
    "usage: mveq_settings [--reg FILE] COMMAND ...\n"
    "  show [--rate HZ] [--range LO-HI]       the layout, each band's gain and response, the peak\n"
    "  set [--mode N] [BAND=DB ...]           store a layout and gains (band index, +-18 dB)\n"
    "  reset                                  every band of the layout to 0 dB\n"
    "  fit FILE [--mode N] [--rate HZ] [--max-boost DB] [--range LO-HI] [--column NAME]\n"
    "           [--bass DB] [--treble DB] [--tilt DB] [--dry-run] [--plot OUT.svg]\n"
    "                                         fit the gains to a target curve and store them\n"
    "  export FILE [--format reg|graphic|parametric] [--rate HZ]\n"
    "  import FILE.reg                        restore settings exported as REGEDIT4\n"
    "  plot OUT.svg [--rate HZ] [--range LO-HI] the response of the stored settings\n"
    "  search TEXT [--source URL|DIR] [--refresh]  published headphone corrections by name\n"
    "  fit --headphone NAME [--by TEXT] [--source URL|DIR] [--refresh] [fit's options]\n"
    "                                         fit and store the published correction of NAME\n"
    "  undo                                   put back the settings before the last store\n"
    "                                         (set, reset, fit, import; up to 20 levels)\n"
    "layouts (--mode): 0 = 10 bands, 1 = 11 (1 octave apart); 2 = 15, 3 = 16 (2/3 octave);\n"
    "  4 = 31, 5 = 32 (1/3 octave)\n"
    "fit: --max-boost the response's peak (default 0 dB, never a boost); --range 20-16000 by\n"
    "  default; --bass adds a low shelf at 105 Hz, --treble a high shelf at 10 kHz (Q 0.7),\n"
    "  --tilt dB per octave about 1 kHz, to the target\n"
    "--reg FILE works on a REGEDIT4 file standing in for the registry (the only store natively).\n"
    "Exit status: 0 done, 1 a file or the settings could not be read or written, 2 a bad\n"
    "command line (nothing stored).\n";

namespace {

struct CommandRule {
    const char* name;
    int minArgs, maxArgs;
    const char* options;  // the options it takes, space-separated
};

const CommandRule kCommands[] = {
    {"show", 0, 0, "--rate --range"},
    {"set", 0, 64, "--mode"},
    {"reset", 0, 0, ""},
    {"fit", 0, 1,
     "--mode --rate --max-boost --range --column --dry-run --plot --bass --treble --tilt "
     "--headphone --by --source --refresh"},
    {"export", 1, 1, "--format --rate"},
    {"import", 1, 1, ""},
    {"plot", 1, 1, "--rate --range"},
    {"search", 1, 16, "--source --refresh"},
    {"undo", 0, 0, ""},
};

bool takes(const CommandRule& rule, const std::string& option)
{
    const std::string list = std::string(" ") + rule.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
}

// A number's text split as digits x 10^scale; false when it is not one.
struct DecimalText {
    bool negative = false;
    std::string digits;
    long scale = 0;
};

bool splitDecimal(const std::string& text, DecimalText& d)
{
    size_t p = 0;
    const auto isDigit = [&](size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) d.negative = text[p++] == '-';
    for (; isDigit(p); ++p) d.digits += text[p];
    if (p < text.size() && text[p] == '.')
        for (++p; isDigit(p); ++p) d.digits += text[p], --d.scale;
    if (d.digits.empty()) return false;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        ++p;
        const bool negativeExponent = p < text.size() && text[p] == '-';
        if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
        if (!isDigit(p)) return false;
        long exponent = 0;
        for (; isDigit(p); ++p) exponent = std::min(exponent * 10 + (text[p] - '0'), 100000L);
        d.scale += negativeExponent ? -exponent : exponent;
    }
    return p == text.size();
}

bool wholeNumber(const std::string& text, long lo, long hi, int& value)
{
    double v = 0;
    if (!parseNumber(text, v) || v != std::floor(v) || v < lo || v > hi) return false;
    value = static_cast<int>(v);
    return true;
}

bool parseRange(const std::string& text, double& low, double& high)
{
    const size_t dash = text.find('-', 1);
    return dash != std::string::npos && parseNumber(text.substr(0, dash), low) &&
           parseNumber(text.substr(dash + 1), high) && low > 0 && high > low;
}

const char* expectedValue(const std::string& option)
{
    if (option == "--mode") return "a layout from 0 to 5";
    if (option == "--rate") return "a whole sample rate from 1000 to 1000000 Hz";
    if (option == "--max-boost") return "a level from -18 to 18 dB";
    if (option == "--range") return "LO-HI in Hz, e.g. 20-16000";
    if (option == "--bass" || option == "--treble") return "a gain from -20 to 20 dB";
    if (option == "--tilt") return "a slope from -3 to 3 dB per octave";
    if (option == "--headphone") return "a headphone's name";
    if (option == "--source") return "a URL or a folder";
    return "reg, graphic or parametric";
}

// One option with its value; false with the reason.
bool applyOption(const std::string& option, const std::string& value, ProgramOptions& o,
                 std::string& error)
{
    bool ok = true;
    if (option == "--mode")
        ok = wholeNumber(value, 0, 5, o.mode);
    else if (option == "--rate")
        ok = wholeNumber(value, 1000, 1000000, o.sampleRate);
    else if (option == "--max-boost")
        ok = parseNumberWithin(value, maxGainDb, o.maxBoostDb);
    else if (option == "--range")
        ok = parseRange(value, o.lowHz, o.highHz);
    else if (option == "--bass")
        ok = parseNumberWithin(value, kShelfLimitDb, o.adjustments.bassDb);
    else if (option == "--treble")
        ok = parseNumberWithin(value, kShelfLimitDb, o.adjustments.trebleDb);
    else if (option == "--tilt")
        ok = parseNumberWithin(value, kTiltLimitDbPerOctave, o.adjustments.tiltDbPerOctave);
    else if (option == "--column")
        o.column = value;
    else if (option == "--plot")
        o.plotPath = value;
    else if (option == "--headphone")
        ok = !(o.headphone = value).empty();
    else if (option == "--by")
        o.by = value;
    else if (option == "--source")
        ok = !(o.source = value).empty();
    else if (option == "--format")
        ok = value == "reg" || value == "graphic" || value == "parametric";
    if (option == "--format" && ok) o.format = value;
    if (!ok) error = option + " " + value + ": expected " + expectedValue(option);
    return ok;
}

// fit takes FILE or --headphone NAME; --by and --source go with a published result.
bool checkHeadphoneOptions(const ProgramOptions& o, std::string& error)
{
    const bool hasFile = !o.arguments.empty();
    if (o.command == "search" && !hasFile)
        error = "search needs the text to look for";
    else if (o.command == "fit" && o.headphone.empty() && !hasFile)
        error = "fit needs a file or --headphone NAME";
    else if (o.command == "fit" && !o.headphone.empty() && hasFile)
        error = "fit takes a file or --headphone NAME, not both";
    else if (o.command == "fit" && o.headphone.empty() &&
             (!o.by.empty() || !o.source.empty() || o.refresh))
        error = "--by, --source and --refresh go with fit --headphone NAME";
    else
        return true;
    return false;
}

// What only the whole line shows: the files, set's gains, the range against the rate.
bool checkWholeLine(const CommandRule& rule, ProgramOptions& o, std::string& error)
{
    if (!checkHeadphoneOptions(o, error)) return false;
    const int n = static_cast<int>(o.arguments.size());
    if (n < rule.minArgs || n > rule.maxArgs) {
        error = o.command + (rule.maxArgs == 0  ? " takes no file"
                             : n < rule.minArgs ? " needs a file"
                                                : " takes one file");
        return false;
    }
    if (o.command == "set")
        for (const std::string& a : o.arguments) {
            BandGainArgument gain{};
            if (!parseBandGain(a, gain, error)) return false;
            if (o.mode >= 0 && gain.band >= bandCountTable[o.mode]) {
                error = a + ": expected BAND=DB with a band from 0 to " +
                        std::to_string(bandCountTable[o.mode] - 1);
                return false;
            }
            o.bandGains.push_back(gain);
        }
    if (takes(rule, "--range") && o.lowHz >= highestMeasuredHz(o.sampleRate)) {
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

bool parseBandGain(const std::string& text, BandGainArgument& gain, std::string& error)
{
    const size_t eq = text.find('=');
    double band = -1;
    if (eq == std::string::npos || !parseNumber(text.substr(0, eq), band) ||
        band != std::floor(band) || band < 0 || band >= kMaxBands) {
        error = text + ": expected BAND=DB with a band from 0 to " + std::to_string(kMaxBands - 1);
        return false;
    }
    // Hundredths from the digits themselves, so that "-2.345" is -234 and never -235.
    DecimalText d;
    double db = 0;
    if (!parseNumber(text.substr(eq + 1), db) || std::abs(db) > maxGainDb + 0.01 ||
        !splitDecimal(text.substr(eq + 1), d)) {
        error = text + ": the gain must be a number of dB from -18 to 18";
        return false;
    }
    std::string digits = d.digits;
    const long shift = d.scale + 2;
    if (shift >= 0)
        digits.append(static_cast<size_t>(std::min(shift, 8L)), '0');
    else
        digits.erase(digits.size() - std::min(digits.size(), static_cast<size_t>(-shift)));
    long hundredths = 0;
    for (char c : digits) hundredths = std::min(hundredths * 10 + (c - '0'), 100000000L);
    if (hundredths > maxGainDb * 100) {
        error = text + ": the gain must be a number of dB from -18 to 18";
        return false;
    }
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
    const CommandRule* rule = nullptr;
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            o.help = true;
            return true;
        }
        const bool isOption = arg.size() > 2 && arg.compare(0, 2, "--") == 0;
        if (isOption && arg != "--reg" && arg != "--dry-run" && (!rule || !takes(*rule, arg))) {
            error = rule ? std::string(rule->name) + " takes no option " + arg
                         : "unknown option " + arg;
            return false;
        }
        if (isOption && !given.insert(arg).second) {
            error = arg + " is given twice";
            return false;
        }
        if (arg == "--dry-run") {
            if (!rule || !takes(*rule, arg)) {
                error = "--dry-run goes with fit";
                return false;
            }
            o.dryRun = true;
        } else if (arg == "--refresh") {
            o.refresh = true;
        } else if (isOption) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            if (arg == "--reg")
                o.regFile = argv[++i];
            else if (!applyOption(arg, argv[++i], o, error))
                return false;
        } else if (!rule) {
            for (const CommandRule& r : kCommands)
                if (arg == r.name) rule = &r;
            if (!rule) {
                error = "unknown command " + arg;
                return false;
            }
            o.command = arg;
        } else {
            o.arguments.push_back(arg);
        }
    }
    if (!rule) {
        error = "no command given";
        return false;
    }
    return checkWholeLine(*rule, o, error);
}
