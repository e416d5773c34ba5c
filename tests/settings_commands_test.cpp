// The settings program's command table against its own --help: every form a row shows parses
// with the row's count and options, and the text shows every layout and no unfilled number.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "engine/band_layouts.h"
#include "settings_command_line.h"
#include "tools/settings/commands.h"

namespace {

// The forms a row shows: the lines of its usage that begin with its name.
std::vector<std::string> forms(const Command& command)
{
    std::vector<std::string> found;
    std::istringstream lines(command.usage);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') found.push_back(line);
    return found;
}

std::set<std::string> optionsIn(const std::string& text)
{
    std::set<std::string> found;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        const size_t at = word.find("--");
        if (at == std::string::npos) continue;
        const size_t end = word.find_first_of("]|", at);
        found.insert(word.substr(at, end == std::string::npos ? end : end - at));
    }
    return found;
}

}  // namespace

// A row whose usage shows an option it does not take, or hides one it takes, misleads --help.
TEST(SettingsCommands, EachRowShowsTheOptionsItTakes)
{
    for (const Command& command : commandTable()) {
        std::string synopses;
        std::istringstream lines(command.usage);
        for (std::string line; std::getline(lines, line);)
            synopses += line.substr(0, line.find('\t')) + " ";
        EXPECT_EQ(optionsIn(synopses), optionsIn(command.options)) << command.name;
        EXPECT_TRUE((command.run != nullptr) != (command.runAlone != nullptr)) << command.name;
    }
}

// Each form's words before its first optional part are a whole command line the parser takes:
// the row's count of files agrees with what --help says to give.
TEST(SettingsCommands, EachFormShownParses)
{
    size_t shown = 0;
    for (const Command& command : commandTable())
        for (const std::string& form : forms(command)) {
            std::istringstream words(form.substr(0, form.find_first_of("[\t")));
            std::vector<std::string> args;
            for (std::string word; words >> word;) args.push_back(word);
            ASSERT_FALSE(args.empty());
            EXPECT_EQ(args[0], command.name) << form;
            ProgramOptions options;
            std::string error;
            EXPECT_TRUE(parseSettingsCommand(args, options, error)) << form << ": " << error;
            EXPECT_EQ(findCommand(options.command), &command) << form;
            EXPECT_NE(programUsage().find("  " + form.substr(0, form.find('\t'))),
                      std::string::npos)
                << form;
            ++shown;
        }
    EXPECT_GE(shown, 10u);  // every command, and fit twice
}

// The numbers of --help come from the constants; a misspelt one would stay in braces.
TEST(SettingsCommands, HelpShowsEveryLayoutAndNoUnfilledNumber)
{
    const std::string usage = programUsage();
    EXPECT_EQ(usage.find_first_of("{}\t"), std::string::npos) << usage;
    for (int mode = 0; mode < kLayoutCount; ++mode)
        EXPECT_NE(usage.find(std::to_string(mode) + " = " + std::to_string(bandCountTable[mode])),
                  std::string::npos)
            << mode;
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}
