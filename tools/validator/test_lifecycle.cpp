// Test 1: whole life cycles, load to unload, with the window, the dialog and the registry in
// play. Nothing may accumulate across cycles and every setting must come back as written.
#include <cstdio>
#include <cstring>

#include "block_check.h"
#include "dialog_driver.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "object_counts.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

// What the cycles leave behind, and how much they exercised.
struct Tally {
    long gdiBaseline = -1, gdiLast = -1, userBaseline = -1, userLast = -1;
    std::string kindsBaseline;
    long configureGrowth = 0;  // GDI objects left behind by the dialog alone
    int windowsBaseline = -1, windowsLast = -1;
    int dialogsDriven = 0, editsChecked = 0, classChecks = 0;
};

// One cycle, load to unload: what the plug-in should hold and what it showed so far.
struct Cycle {
    explicit Cycle(int n) : number(n) { snprintf(context, sizeof context, "cycle %d", n); }
    int number;
    char context[64] = {};
    Settings expected;
    Plugin plugin;
    ReferencePath reference{Settings{}};
    bool windowPresent = false;
    int rate = 44100;
};

// The one equalizer window after init: owned by the host, shown, titled, sized to the bands.
bool checkWindow(Report& report, int bands, const char* context)
{
    const std::vector<HWND> windows = equalizerWindows();
    if (!report.expect(!windows.empty(), "%s: init shows no equalizer window", context))
        return false;
    report.expect(windows.size() == 1, "%s: %u equalizer windows, not 1", context,
                  static_cast<unsigned>(windows.size()));
    HWND window = windows.front();
    report.expect(IsWindowVisible(window) != 0, "%s: the equalizer window is not visible", context);
    report.expect(GetWindow(window, GW_OWNER) == hostWindow(),
                  "%s: the equalizer window is not owned by the host's window", context);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    report.expect(strcmp(title, "Mirovane Equalizer") == 0, "%s: window title \"%s\"", context,
                  title);
    RECT client;
    GetClientRect(window, &client);
    report.expect(client.right == 25 * bands && client.bottom == 150,
                  "%s: client area %ldx%ld for %d bands", context, client.right, client.bottom,
                  bands);
    return true;
}

void checkRegistryGains(Report& report, const Settings& settings, const char* context)
{
    for (int band = 0; band < settings.bands(); ++band) {
        const std::string stored = registry::readString(registry::bandName(band).c_str());
        const std::string wanted = gainText(settings.gains[band]);
        if (!report.expect(stored == wanted, "%s: EQ%d is \"%s\", not \"%s\"", context, band,
                           stored.c_str(), wanted.c_str()))
            return;
    }
}

// What a driven dialog showed and stored: the layout in use marked, the pick stored as Mode
// (and Mode untouched when the pick is the layout in use).
void checkDialog(Report& report, const DialogScript& script, int modeInUse,
                 const std::string& modeBefore, const char* context)
{
    report.expect(script.ownedByHost, "%s: the dialog is not owned by the host's window", context);
    report.expect(script.initiallyChecked == modeInUse && script.checkedCount == 1,
                  "%s: the dialog opened with layout %d marked (%d marked), not %d", context,
                  script.initiallyChecked, script.checkedCount, modeInUse);
    report.expect(script.survivedEscape, "%s: Escape closed the dialog", context);
    report.expect(script.problem.empty(), "%s: %s", context, script.problem.c_str());
    const std::string mode = registry::readString("Mode");
    if (script.pick != modeInUse)
        report.expect(mode == std::to_string(script.pick),
                      "%s: Mode is \"%s\" after picking layout %d", context, mode.c_str(),
                      script.pick);
    else
        report.expect(mode == modeBefore, "%s: picking the layout in use rewrote Mode", context);
}

// Runs configure with the script and checks it; false when no dialog appeared (reported).
// With a window already there, the GDI objects it leaves behind are the dialog's alone.
bool configureChecked(const TestRun& run, Cycle& cycle, Tally& tally, DialogScript& script)
{
    const std::string modeBefore = registry::readString("Mode");
    const bool windowThere = !equalizerWindows().empty();
    const long gdiBefore = cycle.number >= 2 && windowThere ? gdiObjectCount() : -1;
    const bool shown = runConfigure(cycle.plugin, script);
    if (gdiBefore >= 0) tally.configureGrowth += gdiObjectCount() - gdiBefore;
    if (!run.report.expect(shown, "%s: configure opens no dialog", cycle.context)) return false;
    ++tally.dialogsDriven;
    checkDialog(run.report, script, cycle.expected.mode, modeBefore, cycle.context);
    cycle.expected.mode = script.pick;
    return true;
}

// Every fifth cycle starts without stored settings; the others with random ones.
void storeCycleSettings(const TestRun& run, const Cycle& cycle)
{
    if (cycle.number % 5 != 0) storeRandomSettings(run.random);
}

// The first calls after the load: now and then quit before any init (nothing happens);
// then either configure as the very first call (it runs init itself, then the dialog) or
// init (now and then twice, which must not leave a second window behind).
void firstCalls(const TestRun& run, Cycle& cycle, Tally& tally)
{
    Report& report = run.report;
    if (cycle.number % 7 == 2) {
        cycle.plugin.quit();
        report.expect(equalizerWindows().empty(), "%s: quit before init left a window",
                      cycle.context);
    }
    if (cycle.number % 4 == 3) {
        DialogScript script;
        script.pick = run.random.uniform(0, 5);
        configureChecked(run, cycle, tally, script);
    } else {
        report.expect(cycle.plugin.init() == 0, "%s: init did not return 0", cycle.context);
        if (cycle.number % 6 == 4)
            report.expect(cycle.plugin.init() == 0, "%s: a second init did not return 0",
                          cycle.context);
    }
    pumpMessages(5);
    cycle.windowPresent = checkWindow(report, cycle.expected.bands(), cycle.context);
}

// A knob edit: memory, banks and registry follow it.
void knobEdit(const TestRun& run, Cycle& cycle, Tally& tally)
{
    TestRandom& random = run.random;
    const int band = random.uniform(0, cycle.expected.bands() - 1);
    const unsigned y = static_cast<unsigned>(random.uniform(0, 149));
    setPhase("%s: knob edit", cycle.context);
    SendMessageA(equalizerWindow(), WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM(25 * band + random.uniform(0, 24), y));
    cycle.expected.gains[band] = gainForHeight(y);
    checkRegistryGains(run.report, cycle.expected, cycle.context);
    cycle.reference.publish(cycle.expected);
    ++tally.editsChecked;
    runAndCompare(run, cycle.plugin, cycle.reference, stereoNoise(441, cycle.rate), cycle.context);
}

// A layout change through the dialog, now and then with Escape and a first click before the
// pick; the window follows it, and so does the audio.
void layoutChange(const TestRun& run, Cycle& cycle, Tally& tally)
{
    DialogScript script;
    script.pick = run.random.uniform(0, 5);
    script.pressEscape = cycle.number % 3 == 0;
    if (cycle.number % 2) script.pickFirst = run.random.uniform(0, 5);
    if (!configureChecked(run, cycle, tally, script)) return;
    pumpMessages(5);
    checkWindow(run.report, cycle.expected.bands(), cycle.context);
    cycle.reference.publish(cycle.expected);
    runAndCompare(run, cycle.plugin, cycle.reference, stereoNoise(576, cycle.rate), cycle.context);
}

// quit and init again: a new window, the settings read again from the registry.
void quitAndInitAgain(const TestRun& run, Cycle& cycle)
{
    Report& report = run.report;
    cycle.plugin.quit();
    report.expect(equalizerWindows().empty(), "%s: an equalizer window outlived quit",
                  cycle.context);
    loadLikePlugin(cycle.expected);
    report.expect(cycle.plugin.init() == 0, "%s: init after quit did not return 0", cycle.context);
    pumpMessages(5);
    checkWindow(report, cycle.expected.bands(), cycle.context);
    cycle.reference.publish(cycle.expected);
    runAndCompare(run, cycle.plugin, cycle.reference, stereoNoise(300, cycle.rate), cycle.context);
}

// quit, a block after it (blocks may go on), unload: no window, no library, no class left.
void quitAndUnload(const TestRun& run, Cycle& cycle, Tally& tally)
{
    Report& report = run.report;
    const HINSTANCE instance = cycle.plugin.library;
    cycle.plugin.quit();
    report.expect(equalizerWindows().empty(), "%s: an equalizer window outlived quit",
                  cycle.context);
    BlockSpec mono = stereoNoise(64, cycle.rate);
    mono.channels = 1;
    runAndCompare(run, cycle.plugin, cycle.reference, mono, cycle.context);
    cycle.plugin.unload();
    pumpMessages(2);

    report.expect(GetModuleHandleA("dsp_mveq.dll") == nullptr,
                  "%s: the library is still loaded after FreeLibrary", cycle.context);
    if (!cycle.windowPresent) return;
    WNDCLASSA windowClass;
    ++tally.classChecks;
    report.expect(!GetClassInfoA(instance, "MV_EQ", &windowClass),
                  "%s: window class MV_EQ still registered after unload (its procedure is gone)",
                  cycle.context);
    // A stale class makes the next load's RegisterClassA fail and its windows call unloaded code.
    UnregisterClassA("MV_EQ", instance);
}

// The counts after each cycle; the baseline after the second (the first may leave the
// system's own one-time caches).
void countObjects(const Cycle& cycle, int cycles, Tally& tally)
{
    tally.gdiLast = gdiObjectCount();
    tally.userLast = userObjectCount();
    tally.windowsLast = topLevelWindowCount();
    if (cycle.number == 1 || (cycles < 2 && cycle.number == 0)) {
        tally.gdiBaseline = tally.gdiLast;
        tally.kindsBaseline = gdiObjectKinds();
        tally.userBaseline = tally.userLast;
        tally.windowsBaseline = tally.windowsLast;
    }
}

// False when the library did not load (reported): no cycle can run then.
bool runCycle(const TestRun& run, int number, int cycles, Tally& tally)
{
    Cycle cycle(number);
    setPhase("%s: settings", cycle.context);
    const auto store = [&] { storeCycleSettings(run, cycle); };
    if (!startFromStored(run, store, cycle.plugin, cycle.expected, false)) return false;
    firstCalls(run, cycle, tally);

    // Audio: the first blocks are designed from the settings just loaded.
    cycle.reference = ReferencePath(cycle.expected);
    cycle.rate = kSampleRates[run.random.uniform(0, kSampleRateCount - 1)];
    compareNoiseBlocks(run, cycle.plugin, cycle.reference, 3, 64, 1024, cycle.rate, cycle.context);

    if (cycle.windowPresent) knobEdit(run, cycle, tally);
    if (cycle.number % 4 != 3) layoutChange(run, cycle, tally);
    if (cycle.number % 2 == 1) quitAndInitAgain(run, cycle);
    quitAndUnload(run, cycle, tally);
    countObjects(cycle, cycles, tally);
    return true;
}

// Nothing may pile up: the counts after the last cycle against those after the second.
void checkGrowth(const TestRun& run, const Tally& tally, int cycles)
{
    Report& report = run.report;
    if (tally.gdiBaseline >= 0) {
        report.expect(tally.gdiLast - tally.gdiBaseline <= 2,
                      "GDI objects grew from %ld to %ld over %d cycles (%s): from [%s] to [%s]",
                      tally.gdiBaseline, tally.gdiLast, cycles - 2, gdiCountMethod(),
                      tally.kindsBaseline.c_str(), gdiObjectKinds().c_str());
        report.expect(tally.configureGrowth <= 2,
                      "the band-count dialog alone left %ld GDI objects behind over %d calls",
                      tally.configureGrowth, cycles - 2);
    } else {
        report.skip("GDI object count: no real count on this system");
    }
    if (tally.userBaseline >= 0)
        report.expect(tally.userLast - tally.userBaseline <= 2, "USER objects grew from %ld to %ld",
                      tally.userBaseline, tally.userLast);
    report.expect(tally.windowsLast == tally.windowsBaseline,
                  "top-level windows grew from %d to %d", tally.windowsBaseline, tally.windowsLast);
}

}  // namespace

void testLifecycle(const TestRun& run)
{
    const int cycles = scaled(run.options, 20, 100);
    Tally tally;
    registry::deleteSettingsKey();
    for (int cycle = 0; cycle < cycles; ++cycle)
        if (!runCycle(run, cycle, cycles, tally)) return;
    checkGrowth(run, tally, cycles);

    Report& report = run.report;
    report.note("%d cycles", cycles);
    report.note("%d dialogs driven, %d knob edits, %d class checks", tally.dialogsDriven,
                tally.editsChecked, tally.classChecks);
    report.note("GDI objects %ld -> %ld by %s", tally.gdiBaseline, tally.gdiLast, gdiCountMethod());
    report.note("windows %d -> %d", tally.windowsBaseline, tally.windowsLast);
}

}  // namespace validator
