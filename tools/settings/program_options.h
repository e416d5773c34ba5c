// The settings program's command line, parsed by the rows of the command table (commands.h).
// Portable and pure.
#pragma once

#include <string>
#include <vector>

#include "curves/band_fit.h"

// One BAND=DB argument of set: the gain in hundredths, cut toward zero as the store writes it.
struct BandGainArgument {
    int band, hundredths;
};

// --mode not given: the layout stored in the settings place.
inline constexpr int kStoredLayout = -1;

// The fit's own options (--mode, --rate, --max-boost, --range, --bass, --treble, --tilt) are
// the FitOptions the fit is given, with its defaults; only the layout waits for the store.
struct ProgramOptions : FitOptions {
    ProgramOptions() { mode = kStoredLayout; }

    std::string regFile;                      // --reg FILE: a REGEDIT4 file instead of the registry
    std::string command;                      // a row's name in the command table
    std::vector<std::string> arguments;       // the command's files, or BAND=DB for set
    std::vector<BandGainArgument> bandGains;  // set's BAND=DB, checked
    std::string column;                       // --column for tables
    std::string format;                       // --format reg|graphic|parametric
    std::string plotPath;                     // --plot OUT.svg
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

// A BAND=DB argument: a whole band below kMaxBands and a gain within +-maxGainDb, the decimal
// text cut to hundredths toward zero ("-2.345" is -234); false with the reason.
bool parseBandGain(const std::string& text, BandGainArgument& gain, std::string& error);

// The reason for a BAND=DB whose band is not below `bands`.
std::string bandOutsideMessage(const std::string& argument, int bands);

// The spacing of a layout's bands as the program writes it: "1 octave", "2/3 octave".
std::string octaveSpacing(int mode);

// The note for a range that goes beyond half the rate, measured up to just below it; "" when
// it does not.
std::string rangeNote(double lowHz, double highHz, int sampleRate);

// --help: every row of the command table, then the layouts, the fit's defaults and the exit
// statuses, their numbers from the constants the parser checks against.
std::string programUsage();
