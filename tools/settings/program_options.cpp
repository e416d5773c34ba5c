#include "program_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

const char kProgramUsage[] =
    "usage: mveq_settings [--reg FILE] COMMAND ...\n"
    "  show [--rate HZ] [--range LO-HI]       the layout, each band's gain and response, the peak\n"
    "  set [--mode N] [BAND=DB ...]           store a layout (0-5) and gains (band index, +-18 "
    "dB)\n"
    "  reset                                  every band of the layout to 0 dB\n"
    "  fit FILE [--mode N] [--rate HZ] [--max-boost DB] [--range LO-HI] [--column NAME]\n"
    "           [--dry-run] [--plot OUT.svg]  fit the gains to a target curve and store them\n"
    "  export FILE [--format reg|graphic|parametric] [--rate HZ]\n"
    "  import FILE.reg                        restore settings exported as REGEDIT4\n"
    "  plot OUT.svg [--rate HZ] [--range LO-HI] the response of the stored settings\n"
    "  undo                                   put back the settings before the last store\n"
    "                                         (set, reset, fit, import; up to 20 levels)\n"
    "  search TEXT [--source URL|DIR] [--refresh]  published headphone corrections by name\n"
    "  fit --headphone NAME [--by TEXT] [--source URL|DIR] [--refresh] [fit's options]\n"
    "                                         fit and store the published correction of NAME\n"
    "--reg FILE works on a REGEDIT4 file standing in for the registry (the only store natively).\n";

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
     "--mode --rate --max-boost --range --column --dry-run --plot --headphone --by --source "
     "--refresh"},
    {"export", 1, 1, "--format --rate"},
    {"import", 1, 1, ""},
    {"plot", 1, 1, "--rate --range"},
    {"undo", 0, 0, ""},
    {"search", 1, 16, "--source --refresh"},
};

bool takes(const CommandRule& rule, const std::string& option)
{
    const std::string list = std::string(" ") + rule.options + " ";
    return list.find(" " + option + " ") != std::string::npos;
}

bool number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

bool wholeNumber(const std::string& text, long lo, long hi, int& value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
    value = static_cast<int>(v);
    return true;
}

bool parseRange(const std::string& text, double& low, double& high)
{
    const size_t dash = text.find('-', 1);
    return dash != std::string::npos && number(text.substr(0, dash), low) &&
           number(text.substr(dash + 1), high) && low > 0 && high > low;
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
        ok = number(value, o.maxBoostDb) && std::abs(o.maxBoostDb) <= 18;
    else if (option == "--range")
        ok = parseRange(value, o.lowHz, o.highHz);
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
    if (!ok) {
        const char* expected = option == "--mode"        ? "a layout from 0 to 5"
                               : option == "--rate"      ? "a sample rate in Hz"
                               : option == "--max-boost" ? "a level from -18 to 18 dB"
                               : option == "--range"     ? "LO-HI in Hz, e.g. 20-16000"
                               : option == "--headphone" ? "a headphone's name"
                               : option == "--source"    ? "a URL or a folder"
                                                         : "reg, graphic or parametric";
        error = option + " " + value + ": expected " + expected;
    }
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

}  // namespace

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& o, std::string& error)
{
    const CommandRule* rule = nullptr;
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
    if (!checkHeadphoneOptions(o, error)) return false;
    const int n = static_cast<int>(o.arguments.size());
    if (n < rule->minArgs || n > rule->maxArgs) {
        error = o.command + (rule->maxArgs == 0  ? " takes no file"
                             : n < rule->minArgs ? " needs a file"
                                                 : " takes one file");
        return false;
    }
    return true;
}
