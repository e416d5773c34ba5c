// The settings program's command line. Portable and pure.
#pragma once

#include <string>
#include <vector>

#include "curves/target_adjustments.h"

// One BAND=DB argument of set: the gain in hundredths, cut toward zero as the store writes it.
struct BandGainArgument {
    int band, hundredths;
};

struct ProgramOptions {
    std::string regFile;                      // --reg FILE: a REGEDIT4 file instead of the registry
    std::string command;                      // show, set, reset, fit, ..., undo, search
    std::vector<std::string> arguments;       // the command's files, or BAND=DB for set
    std::vector<BandGainArgument> bandGains;  // set's BAND=DB, checked
    int mode = -1;                            // --mode; -1: the stored layout
    int sampleRate = 44100;
    double maxBoostDb = 0.0;
    double lowHz = 20.0, highHz = 16000.0;
    TargetAdjustments adjustments;  // --bass, --treble, --tilt
    std::string column;             // --column for tables
    std::string format;             // --format reg|graphic|parametric
    std::string plotPath;           // --plot OUT.svg
    bool dryRun = false;
    std::string headphone;  // fit --headphone NAME: a published result instead of FILE
    std::string by;         // --by TEXT: which of the results of that name
    std::string source;     // --source URL|DIR of the results; empty: AutoEq's on GitHub
    bool refresh = false;   // --refresh: fetch the index again even if the cached one is new
    bool help = false;
};

// False with a one-line reason for an unknown command or option, an option given twice, a bad
// or missing value, an option the command does not take, the wrong number of files, or a range
// that lies above half the rate. Every bad value here is a usage error (exit status 2).
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options,
                         std::string& error);

// The one number syntax of the command line, for every numeric option and BAND=DB: an optional
// sign, digits with an optional decimal point, an optional exponent ("-3", "2.5", ".25", "1e1");
// no spaces, hexadecimal, infinity or NaN.
bool parseNumber(const std::string& text, double& value);
// Such a number within +-limit; value stays as it was otherwise.
bool parseNumberWithin(const std::string& text, double limit, double& value);

// A BAND=DB argument: a whole band from 0 to 31 and a gain within +-18 dB, the decimal text cut
// to hundredths toward zero ("-2.345" is -234); false with the reason.
bool parseBandGain(const std::string& text, BandGainArgument& gain, std::string& error);

// The note for a range that goes beyond half the rate, measured up to just below it; "" when
// it does not.
std::string rangeNote(double lowHz, double highHz, int sampleRate);

extern const char kProgramUsage[];
