// The tuner's command line: mveq_tuner [--reg FILE] [--source URL|DIR] [CURVE FILE]. A file
// dropped on the program's icon arrives as the one plain argument. Pure.
#pragma once

#include <string>
#include <vector>

#include "autoeq/source_url.h"

struct TunerOptions {
    std::string regFile;                      // a REGEDIT4 file instead of the registry
    std::string source = kDefaultResultsUrl;  // a base URL or a local copy of the results
    std::string curveFile;                    // opened at the start
};

// False with a one-line reason for an unknown option, a missing value, a repeated option or
// more than one file.
bool parseTunerOptions(const std::vector<std::string>& args, TunerOptions& options,
                       std::string& error);

// A number box (Max boost, Bass, Treble, Tilt): a number as the settings program's options
// take it (parseNumber), within +-limit; false for anything else.
bool parseNumberWithin(const std::string& text, double limit, double& value);
// The limits of the fit's options, as the settings program takes them.
inline constexpr double kMaxBoostLimitDb = 18, kShelfLimitDb = 20, kTiltLimitDbPerOctave = 3;

extern const char kTunerUsage[];
