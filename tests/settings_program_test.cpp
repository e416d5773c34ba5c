// The settings program's commands on a REGEDIT4 file: what they store, that bad input
// stores nothing, and the round trips through export, import and fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "curves/band_fit.h"
#include "settings/regedit_file.h"
#include "harness/test_signals.h"
#include "tools/settings/commands.h"
#include "files/whole_files.h"
#include "settings_command_line.h"
#include "utf16_text.h"

#ifdef _WIN32
#include <windows.h>

#include "harness/settings_key.h"
#include "wintext/win_text.h"
#endif

namespace {

// Through the program's own reader, which takes any name on Windows too.
std::string readAll(const std::string& path)
{
    // A failed read is not reported here: a file that does not exist comes back as empty text,
    // which AMissingFileIsSaidSo uses to show that a refused export left no file behind.
    std::string text, error;
    readWholeFile(path, text, error);
    return text;
}

// Binary mode keeps the bytes as given, so CRLF and UTF-16 texts reach the disk unchanged on
// Windows too. The stream is a temporary that closes at the end of the statement, so the file is
// complete before the next command reads it.
void writeAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Each test drives the commands inside this process on a .reg file in the working folder, then
// reads that file back to see what was stored. Tests that create files outside the list in
// TearDown have to remove them themselves.
class SettingsProgram : public ::testing::Test {
protected:
    const std::string reg = "settings_program_test.reg";

    // Starting without the file matters: several tests count on the first store meeting an empty
    // key, and a file left by an aborted run would change what they see.
    void SetUp() override { std::remove(reg.c_str()); }
    void TearDown() override
    {
        // Not every test creates all of these; removing a file that is not there simply fails, and
        // the result is ignored.
        for (const char* f : {"settings_program_test.reg", "spt_target.txt", "spt_export.reg",
                              "spt_list.txt", "spt_other.reg", "spt_fit.svg", "spt_graphic.txt"})
            std::remove(f);
    }

    // Runs one command on the file; "" when it succeeded, else its error line ("usage: ..."
    // for a fault of the command line, exit status 2).
    std::string run(std::vector<std::string> args, const std::string& file = "")
    {
        // The file is named in front of the command, as a user would type it. A test that passes
        // --reg itself therefore gives it twice, which is how CommandLineFaults gets that error.
        args.insert(args.begin(), {"--reg", file.empty() ? reg : file});
        ProgramOptions options;
        std::string error;
        if (!parseSettingsCommand(std::move(args), options, error)) return "usage: " + error;
        // The parser sees only the arguments, but which bands are allowed can depend on the stored
        // layout. This second check needs the opened place and runs before the command, and its
        // faults also count as usage errors: with layout 0 stored, 10=1 is refused here.
        auto place = makeFilePlace(options.regFile);
        if (!checkAgainstStored(options, *place, error)) return "usage: " + error;
        return runCommand(options, *place, error) ? "" : error;
    }

    std::string value(const std::string& name, const std::string& file = "")
    {
        // Parses the file afresh at each call, so it sees what is on disk and not what a command
        // held in memory. A file that does not parse and a value that is not there both give
        // "<missing>".
        RegeditFile doc;
        int line;
        std::string error;
        RegValue v;
        if (!doc.parse(readAll(file.empty() ? reg : file), line, error) ||
            !doc.find(settingsKeyName(), name, v))
            return "<missing>";
        // String data ends in a zero byte, which is cut off for the comparison: '2', '5', 0
        // becomes "25". The data must hold at least that byte.
        return std::string(v.data.begin(), v.data.end() - 1);
    }
};

}  // namespace

TEST_F(SettingsProgram, SetAndResetStoreWhatTheWindowAndDialogWould)
{
    // The gains mix signs, a bare fraction and both halves of the range. Layout 4 ends at band 30,
    // so the EQ31 looked up further down was not named by this command and can only come from the
    // key being written out first.
    EXPECT_EQ(run({"set", "--mode", "4", "3=-2.345", "4=+1.5", "5=.25", "30=-17.81"}), "");
    EXPECT_EQ(value("Mode"), "4");
    EXPECT_EQ(value("EQ3"), "-234");  // hundredths, truncated toward zero
    EXPECT_EQ(value("EQ4"), "150");
    EXPECT_EQ(value("EQ5"), "25");
    EXPECT_EQ(value("EQ30"), "-1781");  // not "-1780": the program writes what it was given
    // The empty key was first written out as the plug-in had loaded it (layout 5, every band
    // at 0 dB), so that undo can bring that back to a running plug-in.
    EXPECT_EQ(value("EQ31"), "0");

    EXPECT_EQ(run({"set", "--mode", "0"}), "");  // the dialog's choice: the layout alone
    EXPECT_EQ(value("Mode"), "0");
    EXPECT_EQ(value("EQ3"), "-234");
    // Taken after the layout change, so each refused command below can be compared with the whole
    // file, byte for byte, and not just with the value it named.
    const std::string before = readAll(reg);
    // The stored layout is now 0, with bands 0 to 9, so 10=1 is out of range here although the
    // first command could have set that band under layout 4.
    const struct {
        const char* arg;
        const char* error;
    } bad[] = {
        {"3=19", "3=19: the gain must be a number of dB from -18 to 18"},
        {"10=1", "10=1: expected BAND=DB with a band from 0 to 9"},
        {"x=1", "x=1: expected BAND=DB"},
        {"3=1.2.3", "the gain must be a number"},
        {"3", "expected BAND=DB"},
    };
    for (const auto& b : bad) {
        // Looks for a part of the message, because run puts "usage: " in front and some of the
        // expected texts leave out the argument.
        EXPECT_NE(run({"set", b.arg}).find(b.error), std::string::npos) << b.arg;
        EXPECT_EQ(readAll(reg), before) << b.arg;
    }
    EXPECT_EQ(run({"reset"}), "");
    // Reset works on the stored layout, so it zeroes bands 0 to 9, EQ3 with its -234 among them.
    for (int band = 0; band < 10; ++band)
        EXPECT_EQ(value("EQ" + std::to_string(band)), "0") << band;
    EXPECT_EQ(value("EQ30"), "-1781");  // beyond the layout: untouched
}

TEST_F(SettingsProgram, BadTargetsNameFileAndLineAndStoreNothing)
{
    // Gives the key a layout and a gain that is not zero, so a fit that stored anything in spite
    // of its error would show as a difference in the file.
    ASSERT_EQ(run({"set", "--mode", "4", "7=3"}), "");
    const std::string before = readAll(reg);
    const struct {
        const char* text;
        const char* args;
        const char* error;
    } cases[] = {
        {"", "", "spt_target.txt:1: no points"},
        {"frequency,gain\n20,1\n30,1e300\n", "", "spt_target.txt:3: 1e+300 dB at 30 Hz is beyond"},
        {"frequency,gain\n20,1\n", "--column=frequency",
         "spt_target.txt:1: column \"frequency\" is the"},
        {"frequency,gain\n20,1\n30,nan\n", "", "spt_target.txt:3: \"gain\" is not finite: nan"},
        {"frequency,gain\n20,1\n", "--column=x", "spt_target.txt:1: no column \"x\""},
        {"Filter 1: ON PK Fc 1000 Hz Gain 300 dB Q 1", "",
         "spt_target.txt:1: Gain 300 dB is beyond"},
        {"Filter 1: ON XY Fc 100 Hz Gain 1 dB Q 1", "", "spt_target.txt:1: unknown filter type XY"},
        {"GraphicEQ: 17000 1; 18000 2", "",
         "spt_target.txt:1: no point inside the range 20-16000 Hz"},
        {"GraphicEQ: 20 1; 30 2", "--range=100-50", "usage: --range 100-50: expected LO-HI"},
    };
    for (const auto& c : cases) {
        writeAll("spt_target.txt", c.text);
        std::vector<std::string> args{"fit", "spt_target.txt"};
        const std::string extra = c.args;
        // Splits at the first equals sign into the two arguments the parser expects:
        // "--range=100-50" becomes "--range" and "100-50". An empty text adds no argument, since
        // an empty string would count as one of its own.
        if (!extra.empty()) {
            args.push_back(extra.substr(0, extra.find('=')));
            args.push_back(extra.substr(extra.find('=') + 1));
        }
        // The message after << is evaluated only when the check fails, so the second run happens
        // only then.
        EXPECT_NE(run(args).find(c.error), std::string::npos) << c.text << " -> " << run(args);
        EXPECT_EQ(readAll(reg), before) << c.text;
    }
    EXPECT_NE(run({"fit", "spt_missing.txt"}).find("cannot open 'spt_missing.txt'"),
              std::string::npos);
    writeAll(reg,
             "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\n\"Mode\"=4\n");
    writeAll("spt_target.txt", "GraphicEQ: 20 1; 30 2");
    EXPECT_NE(run({"fit", "spt_target.txt"}).find(reg + ":3: a value must be"), std::string::npos);
}

TEST_F(SettingsProgram, ParametricExportFittedAtItsOwnPeakGivesTheSameGains)
{
    // The generator is seeded with a fixed number, so a failure can be repeated with the same
    // gains.
    TestRandom random(8);
    std::vector<std::string> args{"set", "--mode", "4"};
    int hundredths[31];
    for (int band = 0; band < 31; ++band) {
        // Draws whole hundredths of a dB, the unit the key stores, from -15.00 to 9.00 dB. Two
        // decimals therefore write each gain in full: -1234 goes out as "3=-12.34" for band 3.
        hundredths[band] = random.uniform(-1500, 900);
        char arg[32];
        snprintf(arg, sizeof arg, "%d=%.2f", band, hundredths[band] * 0.01);
        args.push_back(arg);
    }
    ASSERT_EQ(run(args), "");
    ASSERT_EQ(run({"export", "spt_list.txt", "--format", "parametric"}), "");
    // Rebuilds the same gains in dB for the response model. The array has room for the largest
    // layout, and entries past band 30 stay zero.
    double gains[kMaxBands] = {};
    for (int band = 0; band < 31; ++band) gains[band] = hundredths[band] * 0.01;
    const CascadeResponse cascade(4, 44100);
    // The range must match the one fit uses by default, 20 to 16000 Hz, or the peak found here
    // would not be the peak the fit aims at.
    std::vector<double> grid = logGrid(20, 16000), db;
    for (double hz : grid) db.push_back(cascade.responseDb(gains, hz));
    char peak[32];
    // A fit moves its target up or down until the response peaks at --max-boost. Asking for the
    // peak these gains already have leaves nothing to move, so the original gains are the answer.
    // Six decimals keep the rounding far below the hundredth that is compared.
    snprintf(peak, sizeof peak, "%.6f", responsePeak(grid, db).db);

    // Clears the gains first, so the values compared at the end come from the fit and not from the
    // set command above.
    ASSERT_EQ(run({"reset"}), "");
    ASSERT_EQ(run({"fit", "spt_list.txt", "--max-boost", peak}), "");
    // One hundredth of a dB either way is allowed for rounding in the exported list and for the
    // truncation when storing.
    for (int band = 0; band < 31; ++band)
        EXPECT_NEAR(std::atoi(value("EQ" + std::to_string(band)).c_str()), hundredths[band], 1)
            << band;
}

TEST_F(SettingsProgram, ExportImportRestoresTheKey)
{
    // Uses the last band of layout 2 and the upper limit itself: 18 dB is still accepted.
    ASSERT_EQ(run({"set", "--mode", "2", "0=-17.81", "14=18"}), "");
    ASSERT_EQ(run({"export", "spt_export.reg"}), "");
    const std::string exported = readAll("spt_export.reg");
    const std::string head =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\n";
    EXPECT_EQ(exported.compare(0, head.size(), head), 0) << exported;
    // Imports into a second file that does not exist yet, so each value found there must have come
    // through the export.
    ASSERT_EQ(run({"import", "spt_export.reg"}, "spt_other.reg"), "");
    for (const char* name : {"Mode", "EQ0", "EQ13", "EQ14"})
        EXPECT_EQ(value(name, "spt_other.reg"), value(name)) << name;
    // Checks one literal value as well: the loop compares two lookups with each other, and two
    // "<missing>" results would count as equal.
    EXPECT_EQ(value("EQ0", "spt_other.reg"), "-1781");

    // A valid file that holds only some other key is an error, not an import of nothing.
    writeAll("spt_export.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Elsewhere]\r\n\"Mode\"=\"1\"\r\n");
    const std::string before = readAll("spt_other.reg");
    EXPECT_NE(run({"import", "spt_export.reg"}, "spt_other.reg").find("no [HKEY_LOCAL_MACHINE"),
              std::string::npos);
    writeAll("spt_export.reg",
             "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\nEQ0=1\r\n");
    EXPECT_NE(run({"import", "spt_export.reg"}, "spt_other.reg").find("spt_export.reg:3: neither"),
              std::string::npos);
    EXPECT_EQ(readAll("spt_other.reg"), before);
}

// Names are UTF-8 on the command line; on Windows they must reach the file system as the
// same characters, not as the ANSI code page's guess at them.
TEST_F(SettingsProgram, FilesOfAnyNameAreReadAndWritten)
{
    // Mixes a space with characters outside ASCII, so the name goes wrong if it is converted
    // through a code page anywhere on its way.
    const std::string named = "spt_\u65e5\u672c caf\u00e9.reg";
    ASSERT_EQ(run({"set", "--mode", "0", "3=4.5"}, named), "");
    ASSERT_EQ(run({"export", "spt_\u00e9xport.reg"}, named), "");
    // Puts the export back into the file it came from, so the second name is both written and
    // read.
    ASSERT_EQ(run({"import", "spt_\u00e9xport.reg"}, named), "");
    EXPECT_EQ(value("EQ3", named), "450");
#ifdef _WIN32
    // Opening by the wide name shows that the file system holds these very characters. The files
    // are removed by wide name as well, since TearDown does not list them.
    for (const wchar_t* name : {L"spt_\u65e5\u672c caf\u00e9.reg", L"spt_\u00e9xport.reg"}) {
        FILE* file = _wfopen(name, L"rb");
        EXPECT_NE(file, nullptr) << "no file by its own name";
        if (file) fclose(file);
        _wremove(name);
    }
#else
    std::remove(named.c_str());
    std::remove("spt_\u00e9xport.reg");
#endif
}

// A --reg file that does not exist is no settings to show, plot or export; a store makes it.
TEST_F(SettingsProgram, AMissingFileIsSaidSo)
{
    // The first element spells out its type because the loop deduces the type of the list from it;
    // the bare braces after it give the compiler nothing to deduce from.
    for (std::vector<std::string> args : {std::vector<std::string>{"show"},
                                          {"plot", "spt_fit.svg"},
                                          {"export", "spt_export.reg"},
                                          {"export", "spt_list.txt", "--format", "graphic"}})
        EXPECT_EQ(run(args), reg + " does not exist (set, reset, fit and import create it)")
            << args[0];
    // A refused export must not leave an empty or partial file behind either.
    EXPECT_EQ(readAll("spt_export.reg"), "");
    EXPECT_EQ(run({"set", "--mode", "1"}), "");
    EXPECT_EQ(value("Mode"), "1");
    EXPECT_EQ(run({"show"}), "");
}

// Keys as listeners' files spell them and regedit's UTF-16 export, all imported to the
// plug-in's key.
TEST_F(SettingsProgram, ImportTakesEveryFormOfTheKey)
{
    // Starts with a line end, so it can be appended directly to the closing bracket of each key
    // line below.
    const std::string values = "\r\n\"Mode\"=\"0\"\r\n\"EQ2\"=\"-350\"\r\n\r\n";
    // The forms differ in letter case, in the 32-bit node, in the per-user virtual store and in
    // the short root name. The first one is UTF-16 text, so encoding and spelling are both
    // covered.
    const std::string texts[] = {
        asciiAsUtf16("Windows Registry Editor Version 5.00\r\n\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Mirovane\\Vantor Equalizer]" +
                         values,
                     true, true),
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirovane\\Vantor Equalizer]" +
            values,
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\"
        "Mirovane\\Vantor Equalizer]" +
            values,
        "REGEDIT4\r\n\r\n[HKLM\\Software\\Mirovane\\Vantor Equalizer]" + values,
    };
    for (const std::string& text : texts) {
        // Without this the values of the previous form would still be there, and an import that
        // did nothing would pass.
        std::remove(reg.c_str());
        writeAll("spt_other.reg", text);
        EXPECT_EQ(run({"import", "spt_other.reg"}), "") << text;
        EXPECT_EQ(value("Mode"), "0") << text;
        EXPECT_EQ(value("EQ2"), "-350") << text;
    }
    // The file the program writes keeps the plug-in's own spelling.
    EXPECT_NE(readAll(reg).find("[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]"),
              std::string::npos);
}

// Exports in Windows' line ends where the program runs there: text as the system's own (CRLF
// on Windows, LF elsewhere), a .reg always CRLF; the values in the order a reader expects.
TEST_F(SettingsProgram, ExportsHaveTheirPlatformsLineEndsAndOrder)
{
    // The values are out of order on purpose. Sorted as text, EQ10 would come before EQ2; the
    // export must go by band number, with Mode first, and must not add the bands that are absent.
    writeAll(reg,
             "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\n"
             "\"EQ10\"=\"100\"\r\n\"Mode\"=\"0\"\r\n\"EQ2\"=\"200\"\r\n\"EQ0\"=\"0\"\r\n");
    ASSERT_EQ(run({"export", "spt_export.reg"}), "");
    EXPECT_EQ(readAll("spt_export.reg"),
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer]\r\n"
              "\"Mode\"=\"0\"\r\n\"EQ0\"=\"0\"\r\n\"EQ2\"=\"200\"\r\n\"EQ10\"=\"100\"\r\n");
    for (const char* format : {"graphic", "parametric"}) {
        ASSERT_EQ(run({"export", "spt_list.txt", "--format", format}), "");
        const std::string text = readAll("spt_list.txt");
        const auto lines = std::count(text.begin(), text.end(), '\n');
        // Counts the CRLF pairs and compares them with the count of all line feeds: equal counts
        // mean that each line ends in CRLF, zero means that none does.
        size_t ends = 0;
        for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 1))
            ++ends;
        // An empty export would satisfy either comparison below with zero on both sides.
        EXPECT_GT(lines, 0) << format;
#ifdef _WIN32
        EXPECT_EQ(static_cast<long>(ends), lines) << format;
#else
        EXPECT_EQ(ends, 0u) << format;
#endif
    }
}

TEST_F(SettingsProgram, DryRunStoresNothingButPlots)
{
    writeAll("spt_target.txt", "GraphicEQ: 20 -3; 200 2; 2000 -1; 8000 4; 16000 -6");
    ASSERT_EQ(run({"set", "--mode", "0"}), "");
    const std::string before = readAll(reg);
    // The dry run also names another layout than the stored one, so the comparison shows that
    // neither the gains nor the layout were written.
    ASSERT_EQ(run({"fit", "spt_target.txt", "--dry-run", "--plot", "spt_fit.svg", "--mode", "4"}),
              "");
    EXPECT_EQ(readAll(reg), before);
    const std::string svg = readAll("spt_fit.svg");
    EXPECT_NE(svg.find("copied at the centres"), std::string::npos);
    // The closing tag with its line end is 7 characters, so finding it at size minus 7 shows the
    // plot was written to its end. An empty file fails too, as the subtraction then wraps to a
    // number other than npos.
    EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
    // The same fit without --dry-run does store, so the unchanged file above was the option's
    // doing and not a fit that failed to write.
    ASSERT_EQ(run({"fit", "spt_target.txt", "--mode", "4"}), "");
    EXPECT_EQ(value("Mode"), "4");
    EXPECT_NE(value("EQ30"), "<missing>");
}

TEST_F(SettingsProgram, CommandLineFaults)
{
    // No settings file exists while these run. Band 32 is thus judged against the default layout
    // of 32 bands, while --mode 0 in the same command narrows the range to 0 to 9. Where an
    // expected text begins with "usage: ", the case also pins down that the fault belongs to the
    // command line.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"frobnicate"}, "unknown command frobnicate"},
        {{"show", "--max-boost", "3"}, "show takes no option --max-boost"},
        {{"fit"}, "fit needs a file"},
        {{"fit", "a", "b"}, "fit takes one file"},
        {{"fit", "a", "--rate"}, "--rate needs a value"},
        {{"fit", "a", "--mode", "6"}, "--mode 6: expected a layout from 0 to 5"},
        {{"fit", "a", "--max-boost", "19"}, "expected a level from -18 to 18 dB"},
        {{"export", "a", "--format", "csv"}, "expected reg, graphic or parametric"},
        {{"reset", "--dry-run"}, "--dry-run goes with fit"},
        {{"set"}, "set needs --mode N or BAND=DB"},
        {{"export", "out.txt"}, "give --format graphic or parametric"},
        {{"fit", "a", "--mode", "4", "--mode", "4"}, "usage: --mode is given twice"},
        {{"show", "--reg", "other.reg"}, "usage: --reg is given twice"},
        {{"fit", "a", "--dry-run", "--dry-run"}, "usage: --dry-run is given twice"},
        {{"fit", "a", "--rate", "44100.5"}, "expected a whole sample rate"},
        {{"fit", "a", "--rate", "1000", "--range", "600-900"},
         "usage: --range 600-900 lies above half the rate (500 Hz at 1000 Hz)"},
        {{"show", "--range", "30000-40000"}, "lies above half the rate (22050 Hz at 44100 Hz)"},
        {{"fit", "a", "--bass", "21"}, "--bass 21: expected a gain from -20 to 20 dB"},
        {{"fit", "a", "--treble", "x"}, "--treble x: expected a gain from -20 to 20 dB"},
        {{"fit", "a", "--tilt", "4"}, "--tilt 4: expected a slope from -3 to 3 dB per octave"},
        {{"show", "--bass", "3"}, "show takes no option --bass"},
        {{"set", "0=19"}, "usage: 0=19: the gain must be a number of dB from -18 to 18"},
        {{"set", "0=18.01"}, "usage: 0=18.01: the gain must be"},
        {{"set", "32=1"}, "usage: 32=1: expected BAND=DB with a band from 0 to 31"},
        {{"set", "--mode", "0", "10=1"}, "usage: 10=1: expected BAND=DB with a band from 0 to 9"},
    };
    for (const auto& c : cases)
        EXPECT_NE(run(c.args).find(c.error), std::string::npos)
            << c.args[0] << " -> " << run(c.args);
}

// One number syntax for every numeric option and BAND=DB: what set takes, --max-boost takes.
TEST_F(SettingsProgram, NumbersReadAlikeEverywhere)
{
    writeAll("spt_target.txt", "GraphicEQ: 20 -3; 200 2; 2000 -1; 8000 4; 16000 -6");
    ASSERT_EQ(run({"set", "--mode", "0"}), "");
    // Gains are stored in hundredths, cut toward zero: 1.2345e1 is 12.345 dB, or 1234.5
    // hundredths, and becomes 1234; -0.001 becomes "0" without a sign. 1800e-2 is exactly the 18
    // dB limit. Hexadecimal, spaces, a decimal comma and non-finite words are refused.
    const struct {
        const char* text;
        const char* stored;  // "" when refused
    } cases[] = {
        {"1e1", "1000"},    {"1E1", "1000"},     {"+2.5", "250"},
        {".5", "50"},       {"-0.25", "-25"},    {"1.2345e1", "1234"},
        {"-2.345", "-234"}, {"1800e-2", "1800"}, {"-0.001", "0"},
        {"5.", "500"},      {"0x10", ""},        {"inf", ""},
        {"nan", ""},        {" 3", ""},          {"3 ", ""},
        {"1e", ""},         {"e1", ""},          {"", ""},
        {"-", ""},          {"1,5", ""},         {"1e99999", ""},
    };
    for (const auto& c : cases) {
        const std::string set = run({"set", std::string("3=") + c.text});
        // Runs dry so that only the set command changes the file; otherwise the fit would
        // overwrite EQ3 before it is looked up.
        const std::string fit = run({"fit", "spt_target.txt", "--dry-run", "--max-boost", c.text});
        if (*c.stored) {
            EXPECT_EQ(set, "") << c.text;
            EXPECT_EQ(value("EQ3"), c.stored) << c.text;
            EXPECT_EQ(fit, "") << c.text;
        } else {
            // Position 0 matters: the error must begin as a usage fault and name the option or
            // band it belongs to.
            EXPECT_EQ(set.find("usage: 3="), 0u) << c.text << " -> " << set;
            EXPECT_EQ(fit.find("usage: --max-boost"), 0u) << c.text << " -> " << fit;
        }
    }
    // Options that need a whole number take the same syntax as long as the value is whole: 4.8e4
    // is 48000 and 4e0 is 4.
    EXPECT_EQ(run({"fit", "spt_target.txt", "--dry-run", "--rate", "4.8e4", "--mode", "4e0"}), "");
}

#ifndef _WIN32
// The program itself: exit status 1 and one line on stderr for bad input, 2 for a bad command
// line, a bad value on it included.
TEST_F(SettingsProgram, ExitStatus)
{
    // The second point has a level far beyond what the reader accepts, so fitting this file is a
    // fault of the input, status 1, and not of the command line.
    writeAll("spt_target.txt", "GraphicEQ: 20 1; 10 1e300");
    // Runs the built program through the shell. The path comes from a macro that is a string
    // literal and is quoted in case it holds spaces; WEXITSTATUS takes the exit code out of the
    // status that system returns.
    const auto status = [](const std::string& args) {
        return WEXITSTATUS(
            std::system(("\"" MVEQ_SETTINGS_PROGRAM "\" " + args + " >/dev/null 2>&1").c_str()));
    };
    const std::string on = "--reg settings_program_test.reg ";
    EXPECT_EQ(status(on + "show"), 1);  // no such file yet
    // Done in this process, but on the same file the program is given, so later commands find a
    // stored layout of 10 bands. The order counts: the show before this line relies on the file
    // not being there.
    ASSERT_EQ(run({"set", "--mode", "0"}), "");
    EXPECT_EQ(status(on + "fit spt_target.txt"), 1);
    EXPECT_EQ(status(on + "fit spt_missing.txt"), 1);
    EXPECT_EQ(status(on + "fit"), 2);
    EXPECT_EQ(status("show"), 2);  // no registry natively
    EXPECT_EQ(status(on + "show"), 0);
    EXPECT_EQ(status(on + "set 0=19"), 2);
    EXPECT_EQ(status(on + "set 12=1"), 2);  // beyond the stored 10 bands
    EXPECT_EQ(status(on + "fit spt_target.txt --max-boost 19"), 2);
    EXPECT_EQ(status(on + "show --rate 1000 --range 600-900"), 2);
    EXPECT_EQ(status(on + "show --rate 8000 --rate 8000"), 2);
    EXPECT_EQ(status("--help"), 0);
}

// What the program prints, for the cases where a user reads it.
TEST_F(SettingsProgram, OutputSaysWhatWasAskedAndWhatWasDone)
{
    // Both streams go into one file, so warnings can be checked along with the normal output. The
    // file is read before it is removed, and it is removed here because TearDown does not list it.
    const auto output = [](const std::string& args) {
        const std::string command = "\"" MVEQ_SETTINGS_PROGRAM
                                    "\" --reg settings_program_test.reg " +
                                    args + " >spt_output.txt 2>&1";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << args;
        const std::string text = readAll("spt_output.txt");
        std::remove("spt_output.txt");
        return text;
    };
    // With --dry-run the fits store nothing, so they cannot affect the cases after them.
    const std::string correction =
        "\"" MVEQ_SOURCE_DIR "/data/headphone-corrections/AKG K361 GraphicEQ.txt\" --dry-run ";
    // The cases run in this order and depend on it: "set --mode 4" creates the file that the show
    // after it needs. At a rate of 20000 Hz the half is 10000 Hz, so the 12.5K band has no
    // response to show while the 8K band has one.
    const struct {
        std::string args;
        std::vector<const char*> shown, notShown;
    } cases[] = {
        {"--help", {"layouts (--mode): 0 = 10 bands, 1 = 11", "4 = 31, 5 = 32", "--bass DB"}, {}},
        {"fit " + correction + "--mode 2 --max-boost -3 --range 20-20000",
         {"asked: the response peaking at -3.00 dB over 20-20000 Hz\n",
          "at 17450-19871 Hz the bands move the response by less than 9 dB", "target moved by ",
          "peak -3.00 dB at "},
         {"peak at +0.00 dB", "-18.00"}},
        {"fit " + correction + "--bass 6 --tilt -0.5",
         {"over 20-16000 Hz, target with bass +6.0 dB, tilt -0.50 dB/octave\n"},
         {"the bands move the response by less than"}},
        {"fit " + correction + "--rate 1000 --mode 0",
         {"note: the range 20-16000 Hz goes beyond half the rate (500 Hz at 1000 Hz): measured "
          "over 20-499 Hz\n",
          "  9    16K   16000.00  "},
         {"at 16000 Hz", "peak +0.00 dB at 1"}},
        {"set --mode 4", {}, {}},
        {"show --rate 20000",
         {"  30    20K   20158.74      0.00         n/a  (at or above half the rate",
          "  28  12.5K   12699.21      0.00         n/a",
          "  26     8K    8000.00      0.00        0.00\n", "(over 20-9980 Hz)"},
         {"0.00  (at or above"}},
    };
    for (const auto& c : cases) {
        const std::string text = output(c.args);
        for (const char* s : c.shown)
            EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
        for (const char* s : c.notShown)
            EXPECT_EQ(text.find(s), std::string::npos) << s << "\n" << text;
    }
}

// Stderr of the program itself for what a read changed: one line each, naming file and line.
TEST_F(SettingsProgram, FitPrintsWhatTheReadChanged)
{
    writeAll("spt_target.txt", "Include: more.txt\nGraphicEQ: 20 1; 30 2; 25 0; 30 4\n");
    ASSERT_EQ(std::system("\"" MVEQ_SETTINGS_PROGRAM "\" --reg settings_program_test.reg fit "
                          "spt_target.txt >/dev/null 2>spt_graphic.txt"),
              0);
    // Compares the whole of stderr, so an extra line or another order of the warnings fails as
    // well.
    EXPECT_EQ(
        readAll("spt_graphic.txt"),
        "mveq_settings: warning: spt_target.txt:1: Include: line skipped (the file it names is "
        "not read)\n"
        "mveq_settings: warning: spt_target.txt:2: frequencies not in rising order: the points "
        "are sorted\n"
        "mveq_settings: warning: spt_target.txt:2: 1 repeated frequency: the values at each "
        "averaged\n");
}

// mveq-render --settings takes what export writes, and renders what those settings would.
TEST_F(SettingsProgram, RenderReadsTheExportedKey)
{
    ASSERT_EQ(run({"set", "--mode", "0", "0=6", "3=-4.5", "9=2"}), "");
    ASSERT_EQ(run({"export", "spt_export.reg"}), "");
    // Builds a small WAV file by hand. The four underscores hold the place of the RIFF size, which
    // is filled in once the length is known.
    std::string wav = "RIFF____WAVEfmt ";
    // Appends the lowest bytes of x, least significant first, as WAV stores its numbers:
    // put(44100, 4) writes 44 AC 00 00.
    const auto put = [&](uint32_t x, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>(x >> (8 * i));
    };
    // The format block is 16 bytes long: PCM, two channels, 44100 frames per second, 176400 bytes
    // per second, 4 bytes per frame and 16 bits per sample.
    put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
    wav += "data";
    put(4410 * 4, 4);
    TestRandom random(3);
    // Writes two samples for each of the 4410 frames, a tenth of a second. The cast keeps the
    // two's complement bits, so the low two bytes of a negative value are its 16-bit form.
    for (int i = 0; i < 4410 * 2; ++i) put(static_cast<uint32_t>(random.uniform(-9000, 9000)), 2);
    // The RIFF size leaves out the first 8 bytes of the file: 44 bytes of header and 17640 of
    // samples give 17676.
    for (int i = 0; i < 4; ++i) wav[4 + i] = static_cast<char>((wav.size() - 8) >> (8 * i));
    writeAll("spt_in.wav", wav);
    const auto render = [&](const std::string& options, const char* out) {
        return std::system(
            ("\"" MVEQ_RENDER_PROGRAM "\" " + options + " spt_in.wav " + out + " >/dev/null 2>&1")
                .c_str());
    };
    ASSERT_EQ(render("--settings spt_export.reg", "spt_a.wav"), 0);
    // The same settings given by hand: bands 0, 3 and 9 as stored above and zero for the others,
    // one number for each of the ten bands.
    ASSERT_EQ(render("--mode 0 --gains 6,0,0,-4.5,0,0,0,0,0,2", "spt_b.wav"), 0);
    ASSERT_EQ(render("--mode 0", "spt_c.wav"), 0);
    EXPECT_EQ(readAll("spt_a.wav"), readAll("spt_b.wav"));
    // The flat render must differ, or the match above would also hold for a renderer that ignored
    // its settings.
    EXPECT_NE(readAll("spt_a.wav"), readAll("spt_c.wav"));
    writeAll("spt_other.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Elsewhere]\r\n");
    // A file without the plug-in's key must be an error, not a render with default settings.
    EXPECT_NE(render("--settings spt_other.reg", "spt_a.wav"), 0);
    for (const char* f : {"spt_in.wav", "spt_a.wav", "spt_b.wav", "spt_c.wav"}) std::remove(f);
}
#endif

#ifdef _WIN32
namespace {

// Runs a command line to its end; its exit code, or -1 when it did not start.
long runProcess(const std::wstring& command)
{
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line it is given, so it gets a writable copy with
    // its own ending zero.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return -1;
    // Waits a minute at most. If the process is still running then, the exit code read below is
    // STILL_ACTIVE, which is not 0, so a caller that expects success fails instead of hanging.
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The caller owns both handles that CreateProcessW returned, the one for the thread as well,
    // though only the process handle is used.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<long>(code);
}

// Beside this test: the built programs share its folder.
std::wstring besideThisProgram(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    // Keeps the path up to and including the last separator. With no separator, npos plus 1 wraps
    // to 0 and the bare name is returned.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1) + name;
}

}  // namespace

// What regedit itself exports (UTF-16 with its mark, "Windows Registry Editor Version 5.00")
// imports through the program: the settings come back to the key after it was deleted.
TEST_F(SettingsProgram, RegeditsOwnExportImports)
{
    // Unlike the other tests of this fixture, this one works on the registry key itself. It clears
    // the key first, so the export holds just the three values written here.
    registry::deleteSettingsKey();
    registry::writeString("Mode", "2");
    registry::writeString("EQ0", "-1781");
    registry::writeString("EQ14", "1800");
    const std::wstring exported = besideThisProgram(L"spt_regedit.reg");
    // Removes an export left from an earlier run, so the bytes checked below must come from the
    // regedit call that follows.
    DeleteFileW(exported.c_str());
    ASSERT_EQ(runProcess(L"regedit.exe /e \"" + exported +
                         L"\" \"HKEY_LOCAL_MACHINE\\Software\\Mirovane\\Vantor Equalizer\""),
              0);
    const std::string bytes = readAll(narrow(exported));
    ASSERT_GE(bytes.size(), 4u);
    // The length is given because the text contains a zero byte, at which a plain literal would
    // end. FF FE is the little-endian mark, and W followed by 0 is the first letter in two bytes.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEW\0", 4)) << "not UTF-16 LE with a mark";

    // With the key gone, the values read at the end can only have come from the import.
    registry::deleteSettingsKey();
    // No --reg is given, so the program stores to the registry and not to a file.
    EXPECT_EQ(runProcess(L"\"" + besideThisProgram(L"mveq_settings.exe") + L"\" import \"" +
                         exported + L"\""),
              0);
    EXPECT_EQ(registry::readString("Mode"), "2");
    EXPECT_EQ(registry::readString("EQ0"), "-1781");
    EXPECT_EQ(registry::readString("EQ14"), "1800");
    // The fixture's TearDown removes only files in the working folder, so the key and the export
    // are cleaned up here.
    registry::deleteSettingsKey();
    DeleteFileW(exported.c_str());
}
#endif
