// The settings program's commands, one row each in the command table: the parser, the dispatch
// and --help take all they know of a command from its row. Each command prints its result on
// stdout and returns false with a one-line reason (naming the file and line where there is
// one), having stored nothing, on any fault. Portable.
#pragma once

#include <string>

#include "program_options.h"
#include "settings_place.h"

struct Command {
    const char* name;
    int minArguments, maxArguments;  // the words after the name that are not options
    const char* options;             // the options it takes besides --reg, space-separated
    // What its whole line must hold beyond its options (null: nothing); false with the reason,
    // a usage fault. It runs before the count, so that a line short of its words says what it
    // lacks ("fit needs a file or --headphone NAME"). It may keep what it reads (set's gains).
    bool (*checkLine)(ProgramOptions& options, std::string& error);
    // One of the two: run on the settings place, or runAlone for a command that needs none.
    bool (*run)(const ProgramOptions& options, SettingsPlace& place, std::string& error);
    bool (*runAlone)(const ProgramOptions& options, std::string& error);
    // Its --help lines, "SYNOPSIS\tWHAT IT DOES" for each form of the command; a line of either
    // part alone continues the one above. Numbers in braces ("{maxGainDb}") are filled in from
    // the constants that the parser checks against.
    const char* usage;
};

// Every row, for a range-for.
struct CommandTable {
    const Command *first, *last;
    const Command* begin() const { return first; }
    const Command* end() const { return last; }
};
CommandTable commandTable();
// The row of that name, or null.
const Command* findCommand(const std::string& name);

// The command the options name, on the place; false with "unknown command" for a name no row
// has, or one that runs alone.
bool runCommand(const ProgramOptions& options, SettingsPlace& place, std::string& error);

// The command line against the stored settings: set's bands beyond the stored layout. False
// with the reason: a usage fault like those parseProgramOptions finds (exit status 2). A place
// that cannot be read passes, for the command to report.
bool checkAgainstStored(const ProgramOptions& options, SettingsPlace& place, std::string& error);
// search TEXT: the published results whose names match, one "NAME<TAB>BY" line each, best
// first; it needs no settings place.
bool runSearchCommand(const ProgramOptions& options, std::string& error);
