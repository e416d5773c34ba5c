// The settings program's command line. Portable and pure.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
    std::string regFile;                 // --reg FILE: a REGEDIT4 file instead of the registry
    std::string command;                 // show set reset fit export import plot undo search
    std::vector<std::string> arguments;  // the command's files, or BAND=DB for set
    int mode = -1;                       // --mode; -1: the stored layout
    int sampleRate = 44100;
    double maxBoostDb = 0.0;
    double lowHz = 20.0, highHz = 16000.0;
    std::string column;    // --column for tables
    std::string format;    // --format reg|graphic|parametric
    std::string plotPath;  // --plot OUT.svg
    bool dryRun = false;
    std::string headphone;  // fit --headphone NAME: a published result instead of FILE
    std::string by;         // --by TEXT: which of the results of that name
    std::string source;     // --source URL|DIR of the results; empty: AutoEq's on GitHub
    bool refresh = false;   // --refresh: fetch the index again even if the cached one is new
    bool help = false;
};

// False with a one-line reason for an unknown command or option, a bad or missing value, an
// option the command does not take, or the wrong number of files.
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions& options,
                         std::string& error);

extern const char kProgramUsage[];
