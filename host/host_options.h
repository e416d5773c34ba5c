// The host's command line. Portable and pure.
#pragma once

#include <string>

// Names are UTF-8. "-" stands for standard input (as input) or standard output (as --out).
struct HostOptions {
    std::string input;   // a PCM WAV file or "-"; empty: the built-in test signal
    std::string output;  // a file or "-"; empty: mveq_out.wav beside the program
    std::string plugin;  // empty: dsp_mveq.dll beside the program
    int blockFrames = 576;
    bool play = false;       // real time through waveOut instead of as fast as possible
    bool configure = false;  // open the plug-in's configure action at start
    bool report = false;     // print the band response table afterwards
    std::string plot;        // --plot OUT.svg: that table drawn, predicted and measured
    bool help = false;
};

inline constexpr int kMaxBlockFrames = 1 << 20;

// False with a one-line reason for an unknown option, a missing or bad value (another
// option where the value belongs counts as missing), or a second input file. "--" ends the
// options: what follows is the input, whatever it looks like.
bool parseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

extern const char kHostUsage[];
