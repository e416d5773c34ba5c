// The settings program's command line as the tests give it: the words after the program's
// name, parsed by the program's own option rules.
#pragma once

#include <string>
#include <vector>

#include "tools/settings/program_options.h"

// False with the parser's reason when the words are not a valid command line.
inline bool parseSettingsCommand(std::vector<std::string> args, ProgramOptions& options,
                                 std::string& error)
{
    args.insert(args.begin(), "mveq_settings");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parseProgramOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}
