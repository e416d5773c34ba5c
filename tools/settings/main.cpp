// mveq_settings: shows, sets, fits, exports and imports the equalizer's stored settings, in
// the registry (Windows) or in a REGEDIT4 file given with --reg FILE.
#include <cstdio>
#include <exception>
#include <string>

#include "commands.h"

int main(int argc, char** argv)
{
    ProgramOptions options;
    std::string error;
    if (!parseProgramOptions(argc, argv, options, error)) {
        fprintf(stderr, "mveq_settings: error: %s (mveq_settings --help lists the commands)\n",
                error.c_str());
        return 2;
    }
    if (options.help) {
        fputs(kProgramUsage, stdout);
        return 0;
    }
    std::unique_ptr<SettingsPlace> place =
        options.regFile.empty() ? makeRegistryPlace() : makeFilePlace(options.regFile);
    if (!place) {
        fprintf(stderr, "mveq_settings: error: no registry in this build: give --reg FILE\n");
        return 2;
    }
    try {
        if (!runCommand(options, *place, error)) {
            fflush(stdout);
            fprintf(stderr, "mveq_settings: error: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "mveq_settings: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
