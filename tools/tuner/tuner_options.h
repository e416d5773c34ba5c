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

extern const char kTunerUsage[];
