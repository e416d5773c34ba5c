#include "host_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char kHostUsage[] =
    "usage: mveq_host [input.wav] [--out PATH] [--plugin PATH] [--block N] [--play] [--configure] [--report]\n"
    "  input.wav     PCM WAV, 8/16/24/32-bit, mono or stereo (default: built-in 10 s test signal)\n"
    "  --out PATH    equalized output WAV (default: mveq_out.wav beside the program)\n"
    "  --plugin PATH plug-in DLL (default: dsp_mveq.dll beside the program)\n"
    "  --block N     frames per processSamples call, 1 to 1048576 (default 576)\n"
    "  --play        pace the blocks in real time and play them through waveOut\n"
    "  --configure   open the plug-in's configure dialog at start\n"
    "  --report      afterwards, print each band's stored, predicted and measured response\n";

bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "option " + arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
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
            if (errno || *end || end == text.c_str() || n < 1 || n > kMaxBlockFrames) {
                error = "--block needs a frame count from 1 to " + std::to_string(kMaxBlockFrames) + ", not '" +
                        text + "'";
                return false;
            }
            options.blockFrames = static_cast<int>(n);
        } else if (arg == "--play") {
            options.play = true;
        } else if (arg == "--configure") {
            options.configure = true;
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (!options.input.empty()) {
            error = "more than one input file ('" + options.input + "', '" + arg + "')";
            return false;
        } else {
            options.input = arg;
        }
    }
    return true;
}
