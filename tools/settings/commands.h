// The settings program's commands over a settings place. Each prints its result on stdout
// and returns false with a one-line reason (naming the file and line where there is one),
// having stored nothing, on any fault. Portable.
#pragma once

#include <string>

#include "program_options.h"
#include "settings_place.h"

bool runCommand(const ProgramOptions& options, SettingsPlace& place, std::string& error);
// search TEXT: the published results whose names match, one "NAME<TAB>BY" line each, best
// first; it needs no settings place.
bool runSearchCommand(const ProgramOptions& options, std::string& error);
