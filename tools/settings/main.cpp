// mveq_settings: shows, sets, fits, exports and imports the equalizer's stored settings, in
// the registry (Windows) or in a REGEDIT4 file given with --reg FILE.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "program_output.h"

#ifdef _WIN32
#include "wintext/win_text.h"
#endif

namespace {

void printError(const std::string& line) { printMessage("error", line); }

int run(int argc, const char* const* argv)
{
    ProgramOptions options;
    std::string error;
    if (!parseProgramOptions(argc, argv, options, error)) {
        printError(error + " (mveq_settings --help lists the commands)");
        return 2;
    }
    if (options.help) {
        print("%s", programUsage().c_str());
        return 0;
    }
    const Command& command = *findCommand(options.command);
    if (command.runAlone) {
        if (command.runAlone(options, error)) return 0;
        printError(error);
        return 1;
    }
    std::unique_ptr<SettingsPlace> place =
        options.regFile.empty() ? makeRegistryPlace() : makeFilePlace(options.regFile);
    if (!place) {
        printError("no registry in this build: give --reg FILE");
        return 2;
    }
    try {
        if (!checkAgainstStored(options, *place, error)) {
            printError(error + " (mveq_settings --help lists the commands)");
            return 2;
        }
        if (!runCommand(options, *place, error)) {
            printError(error);
            return 1;
        }
    } catch (const std::exception& e) {
        printError(e.what());
        return 1;
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
// The command line as UTF-16, kept as UTF-8 inside: any file name, not only the code page's.
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> arguments(static_cast<size_t>(argc));
    std::vector<const char*> argv;
    for (int i = 0; i < argc; ++i) {
        arguments[i] = narrow(wideArgv[i]);
        argv.push_back(arguments[i].c_str());
    }
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
