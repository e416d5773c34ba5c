/*
 * Turns the argument vector into a HostOptions in one pass from left to right, stopping at the
 * first error. Each argument is either the single input name or an option, and options with a
 * value take the next argument too. Checks on which names may be "-" follow once the loop is done.
 * On failure, options keeps whatever was set before the error, so the caller should use only the
 * message. A repeated option overrides the earlier one.
 */
#include "host_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char kHostUsage[] =
    "usage: mveq_host [options] [--] [input.wav]\n"
    "  input.wav     PCM WAV, 8/16/24/32-bit, mono or stereo, any length; - reads standard input\n"
    "                (default: built-in 10 s test signal)\n"
    "  --out PATH    equalized output WAV, - for standard output (default: mveq_out.wav beside\n"
    "                the program)\n"
    "  --plugin PATH plug-in DLL (default: dsp_mveq.dll beside the program)\n"
    "  --block N     frames per processSamples call, 1 to 1048576 (default 576)\n"
    "  --play        pace the blocks in real time and play them through waveOut\n"
    "  --configure   open the plug-in's configure dialog at start\n"
    "  --report      afterwards, print each band's stored, predicted and measured response\n"
    "  --plot OUT.svg  afterwards, draw the predicted response and the levels measured per band\n";

bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and advances i past it, so the loop does not read it again as an
        // option or input. A lone "-" is accepted, while "--block -5" is reported as a missing
        // value.
        auto value = [&](std::string& into) {
            const std::string next = i + 1 < argc ? argv[i + 1] : "";
            if (next.empty() || (next[0] == '-' && next != "-")) {
                error = "option " + arg + " needs a value" +
                        (next.empty() ? "" : " (got option " + next + ")");
                return false;
            }
            into = argv[++i];
            return true;
        };
        // An empty name would otherwise be stored as the input, where empty stands for the
        // built-in signal.
        if (arg.empty()) {
            error = "an empty argument is no file name";
            return false;
        }
        // Tested before the option names, so after "--" even "--play" is a file name.
        if (optionsEnded || arg == "-" || arg[0] != '-') {
            if (!options.input.empty()) {
                error = "more than one input file ('" + options.input + "', '" + arg + "')";
                return false;
            }
            options.input = arg;
            continue;
        }
        if (arg == "--out") {
            if (!value(options.output)) return false;
        } else if (arg == "--plugin") {
            if (!value(options.plugin)) return false;
        } else if (arg == "--block") {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            errno = 0;
            const long n = strtol(text.c_str(), &end, 10);
            // Rejects overflow (errno), trailing characters as in "576x", and text without digits.
            // The range check also makes the cast to int lossless.
            if (errno || *end || end == text.c_str() || n < 1 || n > kMaxBlockFrames) {
                error = "--block needs a frame count from 1 to " + std::to_string(kMaxBlockFrames) +
                        ", not '" + text + "'";
                return false;
            }
            options.blockFrames = static_cast<int>(n);
        } else if (arg == "--play") {
            options.play = true;
        } else if (arg == "--configure") {
            options.configure = true;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--plot") {
            if (!value(options.plot)) return false;
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on after this, so a later bad argument still fails the call.
            options.help = true;
        } else if (arg == "--") {
            optionsEnded = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // The value helper lets "-" through for every option, so those that need a real file are
    // checked here.
    if (options.plot == "-") {
        error = "--plot needs a file, not standard output";
        return false;
    }
    if (options.plugin == "-") {
        error = "--plugin needs a file, not standard input";
        return false;
    }
    return true;
}
