/*
 * Reads the tuner's arguments from left to right into TunerOptions and stops at the first mistake
 * with a one-line reason. Options may stand before or after the curve file. After a failure, the
 * values read up to then stay in options.
 */
#include "tuner_options.h"

const char kTunerUsage[] =
    "usage: mveq_tuner [--reg FILE] [--source URL|DIR] [CURVE FILE]\n"
    "--reg FILE works on a REGEDIT4 file standing in for the registry;\n"
    "--source names the AutoEq results (a base URL or a local copy of its results folder);\n"
    "CURVE FILE (GraphicEQ, parametric filters or CSV) is opened and fitted at the start.";

bool parseTunerOptions(const std::vector<std::string>& args, TunerOptions& options,
                       std::string& error)
{
    // Repeats are tracked by flags because source starts with a default, so its text can't tell
    // whether it was given.
    bool haveReg = false, haveSource = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isReg = arg == "--reg", isSource = arg == "--source";
        if (isReg || isSource) {
            bool& seen = isReg ? haveReg : haveSource;
            if (seen) {
                error = arg + " is given twice";
                return false;
            }
            if (i + 1 == args.size()) {
                error = arg + " needs a value";
                return false;
            }
            // The next argument is taken as the value whatever it looks like, even one starting
            // with two dashes.
            seen = true;
            (isReg ? options.regFile : options.source) = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (!options.curveFile.empty()) {
            error = "one curve file at a time: " + options.curveFile + " and " + arg;
            return false;
        } else {
            options.curveFile = arg;
        }
    }
    return true;
}
