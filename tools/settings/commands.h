// The settings program's commands over a settings place. Each prints its result on stdout
// and returns false with a one-line reason (naming the file and line where there is one),
// having stored nothing, on any fault. Portable.
#pragma once

#include <string>

#include "program_options.h"
#include "settings_place.h"

bool runCommand(const ProgramOptions& options, SettingsPlace& place, std::string& error);

// The command line against the stored settings: set's bands beyond the stored layout. False
// with the reason: a usage fault like those parseProgramOptions finds (exit status 2). A place
// that cannot be read passes, for the command to report.
bool checkAgainstStored(const ProgramOptions& options, SettingsPlace& place, std::string& error);
// search TEXT: the published results whose names match, one "NAME<TAB>BY" line each, best
// first; it needs no settings place.
bool runSearchCommand(const ProgramOptions& options, std::string& error);
