/*
 * Carries out the commands of the settings program. findCommand picks a row of kCommands, and the
 * row's handler loads a StoredSettings from the place, reads or changes it, and prints the
 * outcome. set, reset, fit and import hand their changes to store, which saves them, reports them
 * and tells running plug-ins; undo does its own reporting. The line checks setLine and fitLine
 * have to run before their handlers, which rely on the gains they collect and the arguments they
 * demand. Both forms of fit meet in fitText, and failures travel back as false with the reason in
 * error.
 */
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "autoeq/results_search.h"
#include "autoeq/results_source.h"
#include "autoeq/source_url.h"
#include "curves/curve_export.h"
#include "curves/response_plots.h"
#include "text/text_lines.h"
#include "engine/equalizer_settings.h"
#include "settings/regedit_file.h"
#include "settings_history.h"
#include "files/whole_files.h"
#include "program_output.h"
#include "text_files.h"

namespace {

// For printing with two decimals: no "-0.00" for a tiny negative value.
double shown(double db) { return std::round(db * 100.0) / 100.0 + 0.0; }

// mode and band index the table unchecked, so both must already be within range. The result is a
// string of its own and does not depend on the local buffer.
std::string bandLabel(int mode, int band)
{
    char text[16];
    return formatBandLabel(static_cast<uint32_t>(labelHz[mode][band]), text, sizeof text);
}

// mode must be a real layout here, since it indexes bandCountTable directly; the callers have
// replaced kStoredLayout by then. A text longer than 95 characters would be cut, not overrun the
// buffer.
std::string layoutLine(int mode)
{
    char text[96];
    snprintf(text, sizeof text, "Layout %d: %d bands, %s apart, Q %.3f", mode, bandCountTable[mode],
             octaveSpacing(mode).c_str(), bandQ(mode));
    return text;
}

// Prints nothing when nobody was told, as with a settings file, whose notifyPlugins returns 0.
void notifyAndReport(SettingsPlace& place)
{
    const int told = place.notifyPlugins();
    if (told > 0)
        print("told %d running equalizer window%s to reload\n", told, told == 1 ? "" : "s");
}

// After a store: which values went where, and which running plug-ins were told.
void reportStored(SettingsPlace& place, const StoredSettings& settings, bool modeOnly)
{
    // Names only what was saved. Bands count from 0, so a layout of 10 bands is reported as EQ0 to
    // EQ9.
    if (modeOnly)
        print("stored in %s: Mode %d\n", place.name().c_str(), settings.mode);
    else
        print("stored in %s: Mode %d, EQ0 to EQ%d\n", place.name().c_str(), settings.mode,
              bandCountTable[settings.mode] - 1);
    notifyAndReport(place);
}

// The common end of the commands that store new settings. The report comes only after the save
// succeeded, because it also tells the running plug-ins to reload, and after a failure there is
// nothing new for them to read.
bool store(SettingsPlace& place, const StoredSettings& settings, bool modeOnly, std::string& error)
{
    if (!storeKeepingHistory(place, settings, modeOnly, error)) return false;
    reportStored(place, settings, modeOnly);
    return true;
}

// The range's note on stdout, when it goes beyond half the rate.
void printRangeNote(const ProgramOptions& o)
{
    const std::string note = rangeNote(o.lowHz, o.highHz, o.sampleRate);
    if (!note.empty()) print("%s\n", note.c_str());
}

// Samples the response at the points of a logarithmic grid and lets responsePeak choose among
// them, so hz and db must stay in step, one level for each frequency. The upper end is capped at
// the highest frequency measured at this rate, even when the caller asks for more.
Peak peakOver(const CascadeResponse& cascade, const double* gains, double low, double high)
{
    std::vector<double> hz, db;
    for (double f : logGrid(low, std::min(high, highestMeasuredHz(cascade.sampleRate())))) {
        hz.push_back(f);
        db.push_back(cascade.responseDb(gains, f));
    }
    return responsePeak(hz, db);
}

bool showCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    StoredSettings s;
    // mustExist comes first because loading a missing settings file succeeds with the initial
    // settings, which would then be shown as if they had been stored.
    if (!place.mustExist(error) || !place.load(s, error)) return false;
    const CascadeResponse cascade(s.mode, o.sampleRate);
    print("%s, from %s\n", layoutLine(s.mode).c_str(), place.name().c_str());
    printRangeNote(o);
    print("band  label  centre Hz   gain dB  response dB at %d Hz\n", o.sampleRate);
    for (int band = 0; band < cascade.bands(); ++band) {
        char response[16] = "n/a";  // as the host's report shows a band that passes through
        if (cascade.filters(band))
            snprintf(response, sizeof response, "%.2f",
                     shown(cascade.responseDb(s.gainDb, cascade.centreHz(band))));
        print("%4d  %5s  %9.2f  %8.2f  %10s%s\n", band, bandLabel(s.mode, band).c_str(),
              cascade.centreHz(band), shown(s.gainDb[band]), response,
              cascade.filters(band) ? "" : "  (at or above half the rate: passes through)");
    }
    const Peak peak = peakOver(cascade, s.gainDb, o.lowHz, o.highHz);
    // The upper limit repeats the cap used in peakOver, so the line names the range that was
    // really searched and not the one asked for. A change to one needs the same change in the
    // other.
    print("peak %+.2f dB at %.0f Hz (over %g-%.0f Hz)\n", shown(peak.db), peak.hz, o.lowHz,
          std::min(o.highHz, highestMeasuredHz(o.sampleRate)));
    return true;
}

// False with the reason at the first BAND=DB beyond the layout's bands.
bool bandsWithinLayout(const ProgramOptions& o, int mode, std::string& error)
{
    // bandGains[i] was read from arguments[i], because setLine appends one gain for each word and
    // gives up at the first bad one. That lets the message quote the word as it was typed. With 10
    // bands, band 9 passes and band 10 is refused.
    for (size_t i = 0; i < o.bandGains.size(); ++i)
        if (o.bandGains[i].band >= bandCountTable[mode]) {
            error = bandOutsideMessage(o.arguments[i], bandCountTable[mode]);
            return false;
        }
    return true;
}

// set's BAND=DB words, each within the bands of --mode when it is given.
bool setLine(ProgramOptions& o, std::string& error)
{
    // Without --mode the layout is not known until the settings are loaded, so here only the form
    // of each word is checked, and bandsWithinLayout tests the band later.
    for (const std::string& a : o.arguments) {
        BandGainArgument gain{};
        if (!parseBandGain(a, gain, error)) return false;
        if (o.mode != kStoredLayout && gain.band >= bandCountTable[o.mode]) {
            error = bandOutsideMessage(a, bandCountTable[o.mode]);
            return false;
        }
        o.bandGains.push_back(gain);
    }
    return true;
}

bool setCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    // With neither a layout nor a gain there is nothing to change, and going on would store the
    // old settings again.
    if (o.mode == kStoredLayout && o.arguments.empty()) {
        error = "set needs --mode N or BAND=DB";
        return false;
    }
    StoredSettings s;
    if (!place.load(s, error)) return false;
    // The new layout has to be in place before the bands are checked, as its band count sets the
    // limit, and the check has to pass before the loop below uses the bands as indexes.
    if (o.mode != kStoredLayout) s.mode = o.mode;
    if (!bandsWithinLayout(o, s.mode, error)) return false;
    // Gains arrive as whole hundredths of a dB, so 350 becomes 3.5 dB. Bands not named keep their
    // stored gain, and when a band is named twice the later word wins.
    for (const BandGainArgument& gain : o.bandGains) s.gainDb[gain.band] = gain.hundredths * 0.01;
    // With no BAND=DB words only the mode is to be stored, so the gains are left out of the save
    // and of the report.
    return store(place, s, o.arguments.empty(), error);
}

bool resetCommand(const ProgramOptions&, SettingsPlace& place, std::string& error)
{
    StoredSettings s;
    if (!place.load(s, error)) return false;
    // Only the bands of the current layout are cleared; entries of gainDb beyond its band count
    // stay as they were loaded.
    for (int band = 0; band < bandCountTable[s.mode]; ++band) s.gainDb[band] = 0.0;
    return store(place, s, false, error);
}

bool writeSvg(const std::string& path, const Plot& plot, std::string& error)
{
    if (!writeWholeFile(path, renderSvg(plot), error)) return false;
    print("plot written to %s\n", path.c_str());
    return true;
}

std::string baseName(const std::string& path)
{
    // Takes either kind of slash, so "a/b\c.txt" gives "c.txt". A path without one comes back
    // whole.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the fit was asked, before any result: the layout, the rate, the range, the peak.
void printFitRequest(const std::string& file, const TargetCurve& target, const FitOptions& f)
{
    // When there are no adjustments both this text and the words before it print as nothing, and
    // the line ends after the range.
    const std::string adjusted = describeAdjustments(f.adjustments);
    print(
        "%s: %zu points; %s at %d Hz; asked: the response peaking at %+.2f dB over %g-%g Hz%s%s\n",
        file.c_str(), target.hz.size(), layoutLine(f.mode).c_str(), f.sampleRate,
        shown(f.maxBoostDb), f.lowHz, f.highHz, adjusted.empty() ? "" : ", target with ",
        adjusted.c_str());
}

// Where the bands cannot shape the response, and what the fit did about it, in one line.
void printWeakSpans(const FitResult& r)
{
    if (r.weakSpans.empty()) return;
    // Collects the spans as one list such as "20-30 Hz, 18000-20000 Hz"; a comma goes before each
    // span except the first, when the list is still empty.
    std::string spans;
    for (const FrequencySpan& span : r.weakSpans) {
        char text[48];
        snprintf(text, sizeof text, "%s%.0f-%.0f Hz", spans.empty() ? "" : ", ", span.lowHz,
                 span.highHz);
        spans += text;
    }
    print(
        "at %s the bands move the response by less than %.0f dB (every band returns to 0 dB "
        "toward 0 Hz and half the rate): weighed down in the fit, left out of its error and "
        "peak; the response reaches %+.2f dB there\n",
        spans.c_str(), kShapedReachDb, shown(r.weakPeak.db));
}

// The centres and the pass-through marks depend on both layout and rate, so the cascade is built
// from the options the fit ran with. f.mode must therefore be the resolved layout, not
// kStoredLayout.
void printFit(const FitOptions& f, const FitResult& r)
{
    print("band  label  centre Hz   gain dB\n");
    const CascadeResponse cascade(f.mode, f.sampleRate);
    for (int band = 0; band < cascade.bands(); ++band)
        print("%4d  %5s  %9.2f  %8.2f%s\n", band, bandLabel(f.mode, band).c_str(),
              cascade.centreHz(band), shown(r.fitted.gainDb[band]),
              cascade.filters(band) ? "" : "  (at or above half the rate: passes through)");
    printWeakSpans(r);
    print(
        "error after the best constant: fit %.2f dB RMS, %.2f dB max; copied at the centres %.2f "
        "dB RMS, %.2f dB max\n",
        r.fitError.rmsDb, r.fitError.maxDb, r.copyError.rmsDb, r.copyError.maxDb);
    print("target moved by %+.2f dB (its level is free); peak %+.2f dB at %.0f Hz\n",
          shown(r.targetShiftDb), shown(r.fitPeak.db), r.fitPeak.hz);
}

// fit FILE and fit --headphone NAME both come here with the target's text, so one text
// with the same options stores the same values either way. `name` stands for the text in
// messages, `title` in the plot.
bool fitText(const ProgramOptions& o, SettingsPlace& place, const std::string& name,
             const std::string& title, const std::string& text, std::string& error)
{
    TargetCurve target;
    CurveError curveError;
    // The target is parsed before the place is touched, so a bad curve is reported at its own line
    // whatever state the settings are in.
    if (!parseTargetCurve(text, TargetOptions{o.column, o.sampleRate}, target, curveError)) {
        error = name + ":" + std::to_string(curveError.line) + ": " + curveError.message;
        return false;
    }
    for (const CurveMessage& w : target.warnings)
        printMessage("warning", name + ":" + std::to_string(w.line) + ": " + w.message);
    StoredSettings s;
    if (!place.load(s, error)) return false;
    // f is a separate copy, so the layout can be filled in while o stays as given. From here on
    // f.mode is a real layout and may be used as an index.
    FitOptions f = o;  // the command line's fit options, with the stored layout unless --mode
    if (f.mode == kStoredLayout) f.mode = s.mode;
    printFitRequest(name, target, f);
    printRangeNote(o);
    FitResult r;
    std::string fitError;
    if (!fitBands(target, f, r, fitError)) {
        // A failed fit concerns the target as a whole and has no line of its own, so the message
        // points to the target's first line.
        error = name + ":" + std::to_string(target.firstLine) + ": " + fitError;
        return false;
    }
    printFit(f, r);
    const std::string plotTitle = title + " fitted to " + layoutLine(f.mode);
    // The plot comes before the store and before the dry-run exit: a dry run still writes it, and
    // a plot that cannot be written ends the command with the settings untouched.
    if (!o.plotPath.empty() && !writeSvg(o.plotPath, fitPlot(target, f, r, plotTitle), error))
        return false;
    if (o.dryRun) {
        print("dry run: nothing stored\n");
        return true;
    }
    // Layout and gains change together, since a gain means something only for the band it was
    // fitted to. Entries beyond the fitted layout keep their loaded values.
    s.mode = f.mode;
    for (int band = 0; band < bandCountTable[f.mode]; ++band)
        s.gainDb[band] = r.fitted.gainDb[band];
    return store(place, s, false, error);
}

// The index of --source (default: AutoEq's results on GitHub), with what is worth knowing
// about it on the way.
std::unique_ptr<ResultsSource> openResults(const ProgramOptions& o, ResultsIndex& index,
                                           std::string& error)
{
    // On success the caller gets the source as well as the filled index, because fitHeadphone goes
    // on to load the chosen result through it. On failure the pointer is null and error holds the
    // reason.
    auto source =
        openResultsSource(o.source.empty() ? kDefaultResultsUrl : o.source, nullptr, error);
    if (!source || !source->loadIndex(index, o.refresh, error)) return nullptr;
    if (!source->notice().empty()) print("note: %s\n", source->notice().c_str());
    if (index.skippedEntries > 0)
        print("note: %d entr%s of the index could not be read and %s left out\n",
              index.skippedEntries, index.skippedEntries == 1 ? "y" : "ies",
              index.skippedEntries == 1 ? "is" : "are");
    return source;
}

// Puts one space between the words, so a search for two separate words and for the same two in
// quotes ask the same question.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// Why no result was taken, with what comes closest.
std::string noResultReason(const ProgramOptions& o, const ResultsIndex& index)
{
    std::string reason = "no result named '" + o.headphone + "'";
    std::string others;
    int ignored = 0;
    // Asks again without the --by text. If the name is found this time, only --by failed to match,
    // and the message lists who the results of that name are by. Otherwise the name itself is
    // unknown and similar names are offered.
    if (!o.by.empty() && chooseResult(index, o.headphone, "", ignored) >= 0) {
        reason += " by '" + o.by + "'; it is there by";
        for (const ResultEntry& e : index.entries)
            if (equalNoCase(e.name, o.headphone)) others += (others.empty() ? " " : ", ") + e.by;
        return reason + others;
    }
    for (int i : ResultsSearch(index).find(o.headphone, 5))
        others += (others.empty() ? "" : ", ") + index.entries[i].name;
    return reason +
           (others.empty() ? " in the index" : "; closest: " + others + " (search lists them all)");
}

bool fitHeadphone(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    ResultsIndex index;
    auto source = openResults(o, index, error);
    if (!source) return false;
    int others = 0;
    const int chosen = chooseResult(index, o.headphone, o.by, others);
    // A negative index means that nothing matched, so this test must come before the index is used
    // on the entries.
    if (chosen < 0) {
        error = noResultReason(o, index);
        return false;
    }
    // A reference into index.entries: the index must stay alive and unchanged until fitText has
    // returned.
    const ResultEntry& entry = index.entries[chosen];
    print("taking %s by %s", entry.name.c_str(), entry.by.c_str());
    if (others > 0)
        print(" (%d other result%s of that name: --by TEXT picks one, search lists them)", others,
              others == 1 ? "" : "s");
    print("\n");
    std::string text;
    if (!source->loadGraphicEq(entry, text, error)) return false;
    // Asked a second time because loadGraphicEq has run since openResults printed its note, and
    // may have left one of its own.
    if (!source->notice().empty()) print("note: %s\n", source->notice().c_str());
    return fitText(o, place, graphicEqPath(entry), entry.name + " by " + entry.by, text, error);
}

// fit takes FILE or --headphone NAME; --by, --source and --refresh go with a published result.
bool fitLine(ProgramOptions& o, std::string& error)
{
    // Demands exactly one of file and headphone name. fitCommand counts on it: when no headphone
    // is given it reads arguments[0] without looking whether there is one.
    const bool hasFile = !o.arguments.empty();
    if (o.headphone.empty() && !hasFile)
        error = "fit needs a file or --headphone NAME";
    else if (!o.headphone.empty() && hasFile)
        error = "fit takes a file or --headphone NAME, not both";
    else if (o.headphone.empty() && (!o.by.empty() || !o.source.empty() || o.refresh))
        error = "--by, --source and --refresh go with fit --headphone NAME";
    else
        return true;
    return false;
}

bool fitCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    if (!o.headphone.empty()) return fitHeadphone(o, place, error);
    const std::string& file = o.arguments[0];
    std::string text;
    if (!readWholeFile(file, text, error)) return false;
    return fitText(o, place, file, baseName(file), text, error);
}

bool endsWithReg(const std::string& path)
{
    const std::string name = lowerCase(path);
    // The length is tested first because size() - 4 would wrap around for a shorter name. The
    // comparison uses a lower-case copy, so "EQ.REG" counts too.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".reg") == 0;
}

bool exportCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    const std::string& file = o.arguments[0];
    // A given --format wins over the file name. Without one only a .reg ending settles the format;
    // for other names the choice between graphic and parametric stays open, and the command
    // refuses to guess.
    const std::string format = !o.format.empty() ? o.format : endsWithReg(file) ? "reg" : "";
    if (format.empty()) {
        error = "export " + file +
                ": give --format graphic or parametric, or a file name ending in .reg";
        return false;
    }
    // Without this test a missing settings file would be exported as the initial settings, as
    // though someone had stored them.
    if (!place.mustExist(error)) return false;
    std::string text;
    // This format copies the key's values as they are stored, and the rate plays no part. The
    // other two are worked out from the loaded gains and a cascade at the given rate.
    if (format == "reg") {
        std::vector<RegValue> values;
        if (!place.readValues("", values, error)) return false;
        text = settingsExportText(values);
    } else {
        StoredSettings s;
        if (!place.load(s, error)) return false;
        const CascadeResponse cascade(s.mode, o.sampleRate);
        text = nativeLineEnds(format == "graphic" ? graphicEqText(cascade, s.gainDb)
                                                  : parametricText(cascade, s.gainDb));
    }
    // The output file is touched only once the whole text is ready, so a failed read leaves an
    // existing file as it was.
    if (!writeWholeFile(file, text, error)) return false;
    print("exported %s to %s\n", format == "reg" ? "the key" : format.c_str(), file.c_str());
    return true;
}

bool importCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    const std::string& file = o.arguments[0];
    std::string text, message;
    int line = 0;
    RegeditFile imported;
    if (!readWholeFile(file, text, error)) return false;
    if (!imported.parse(text, line, message)) {
        error = file + ":" + std::to_string(line) + ": " + message;
        return false;
    }
    // A file can parse well and still hold only other keys. Going on would store the old settings
    // again and report that as an import.
    if (!imported.hasKey(settingsKeyName())) {
        error = file + ": no [" + settingsKeyName() + "] key in it";
        return false;
    }
    StoredSettings s;
    if (!place.load(s, error)) return false;
    // What the plug-in would load from the file, over what is stored.
    RegeditSettings values(imported);
    loadStoredSettings(values, s);
    // Mode and gains are both stored, even when the file gave only some of them; the rest are
    // written back as loaded.
    return store(place, s, false, error);
}

// Does not go through store, since undoLastStore has already changed the place. It fills s with
// what was put back, for the message, and the plug-ins are told separately.
bool undoCommand(const ProgramOptions&, SettingsPlace& place, std::string& error)
{
    StoredSettings s;
    if (!undoLastStore(place, s, error)) return false;
    // Counted after the undo, so the number is what remains and not what there was.
    const int left = historyLevels(place);
    print("undid the last store in %s: Mode %d; %d more store%s to undo\n", place.name().c_str(),
          s.mode, left, left == 1 ? "" : "s");
    notifyAndReport(place);
    return true;
}

bool plotCommand(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    StoredSettings s;
    if (!place.mustExist(error) || !place.load(s, error)) return false;
    const CascadeResponse cascade(s.mode, o.sampleRate);
    printRangeNote(o);
    // The range limits only the peak named in the title and the note above; settingsPlot is not
    // given it.
    const Peak peak = peakOver(cascade, s.gainDb, o.lowHz, o.highHz);
    char title[160];
    // layoutLine returns at most 95 characters, which leaves 64 for the rate and the peak.
    snprintf(title, sizeof title, "%s at %d Hz: peak %+.2f dB at %.0f Hz",
             layoutLine(s.mode).c_str(), o.sampleRate, shown(peak.db), peak.hz);
    return writeSvg(o.arguments[0], settingsPlot(cascade, s.gainDb, title), error);
}

}  // namespace

bool checkAgainstStored(const ProgramOptions& o, SettingsPlace& place, std::string& error)
{
    StoredSettings s;
    std::string readError;
    // Only a set with gains can clash with the stored layout. A failed load also passes and its
    // reason is dropped, because setCommand loads again and reports it then.
    if (o.command != "set" || o.bandGains.empty() || !place.load(s, readError)) return true;
    return bandsWithinLayout(o, o.mode == kStoredLayout ? s.mode : o.mode, error);
}

bool runSearchCommand(const ProgramOptions& o, std::string& error)
{
    ResultsIndex index;
    // The source is released as soon as the test is done; the search needs only the filled index.
    if (!openResults(o, index, error)) return false;
    const std::string query = joined(o.arguments);
    const std::vector<int> found = ResultsSearch(index).find(query);
    // Finding nothing counts as failure, so the caller gets a reason instead of empty output.
    if (found.empty()) {
        error = "no result matches '" + query + "'";
        return false;
    }
    // found holds positions in index.entries, and the order in which find returned them is kept.
    for (int i : found)
        print("%s\t%s\n", index.entries[i].name.c_str(), index.entries[i].by.c_str());
    return true;
}

namespace {

// Only supplies a clearer message for a search without words; the words themselves stay in
// arguments for runSearchCommand to join.
bool searchLine(ProgramOptions& o, std::string& error)
{
    if (!o.arguments.empty()) return true;
    error = "search needs the text to look for";
    return false;
}

// The program's commands. A new one is a row here and its handler above; --help, the parser
// and runCommand take it from the row.
const Command kCommands[] = {
    {"show", 0, 0, "--rate --range", nullptr, showCommand, nullptr,
     "show [--rate HZ] [--range LO-HI]\tthe layout, each band's gain and response, the peak"},
    {"set", 0, 64, "--mode", setLine, setCommand, nullptr,
     "set [--mode N] [BAND=DB ...]\tstore a layout and gains (band index, +-{maxGainDb} dB)"},
    {"reset", 0, 0, "", nullptr, resetCommand, nullptr, "reset\tevery band of the layout to 0 dB"},
    {"fit", 0, 1,
     "--mode --rate --max-boost --range --column --dry-run --plot --bass --treble --tilt "
     "--headphone --by --source --refresh",
     fitLine, fitCommand, nullptr,
     "fit FILE [--mode N] [--rate HZ] [--max-boost DB] [--range LO-HI] [--column NAME]\n"
     "         [--bass DB] [--treble DB] [--tilt DB] [--dry-run] [--plot OUT.svg]\n"
     "\tfit the gains to a target curve and store them\n"
     "fit --headphone NAME [--by TEXT] [--source URL|DIR] [--refresh] [fit's options]\n"
     "\tfit and store the published correction of NAME"},
    {"export", 1, 1, "--format --rate", nullptr, exportCommand, nullptr,
     "export FILE [--format reg|graphic|parametric] [--rate HZ]"},
    {"import", 1, 1, "", nullptr, importCommand, nullptr,
     "import FILE.reg\trestore settings exported as REGEDIT4"},
    {"plot", 1, 1, "--rate --range", nullptr, plotCommand, nullptr,
     "plot OUT.svg [--rate HZ] [--range LO-HI]\tthe response of the stored settings"},
    {"search", 1, 16, "--source --refresh", searchLine, nullptr, runSearchCommand,
     "search TEXT [--source URL|DIR] [--refresh]\tpublished headphone corrections by name"},
    {"undo", 0, 0, "", nullptr, undoCommand, nullptr,
     "undo\tput back the settings before the last store\n"
     "\t(set, reset, fit, import; up to {historyDepth} levels)"},
};

}  // namespace

// The two pointers lead into the static array, so the table is cheap to copy and stays valid for
// the whole run.
CommandTable commandTable() { return {std::begin(kCommands), std::end(kCommands)}; }

// Compares exactly, so "Show" is not "show". The row returned belongs to the static table and must
// not be freed.
const Command* findCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

bool runCommand(const ProgramOptions& options, SettingsPlace& place, std::string& error)
{
    const Command* command = findCommand(options.command);
    // Both tests are needed: command is null for an unknown name, and run is null in the row of
    // search, which has only runAlone. Either way the message is the same.
    if (command && command->run) return command->run(options, place, error);
    error = "unknown command " + options.command;
    return false;
}
