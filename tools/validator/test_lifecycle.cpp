// Test 1: whole life cycles, load to unload, with the window, the dialog and the registry in
// play. Nothing may accumulate across cycles and every setting must come back as written.
#include <cstdio>
#include <cstring>

#include "engine/band_layouts.h"
#include "validator.h"

namespace validator {

namespace {

const int kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};

struct WindowFacts {
    bool present = false;
};

// The one equalizer window after init: owned by the host, shown, titled, sized to the bands.
WindowFacts checkWindow(Report& report, int bands, const char* context)
{
    WindowFacts facts;
    const std::vector<HWND> windows = equalizerWindows();
    if (windows.empty()) {
        report.skip("window checks: init shows no equalizer window (the window is not built yet)");
        return facts;
    }
    facts.present = true;
    report.expect(windows.size() == 1, "%s: %u equalizer windows, not 1", context, static_cast<unsigned>(windows.size()));
    HWND window = windows.front();
    report.expect(IsWindowVisible(window) != 0, "%s: the equalizer window is not visible", context);
    report.expect(GetWindow(window, GW_OWNER) == hostWindow(), "%s: the equalizer window is not owned by the host's window",
                  context);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof title);
    report.expect(strcmp(title, "Mirovane Equalizer") == 0, "%s: window title \"%s\"", context, title);
    RECT client;
    GetClientRect(window, &client);
    report.expect(client.right == 25 * bands && client.bottom == 150, "%s: client area %ldx%ld for %d bands", context,
                  client.right, client.bottom, bands);
    return facts;
}

void checkRegistryGains(Report& report, const Settings& settings, const char* context)
{
    for (int band = 0; band < settings.bands(); ++band) {
        const std::string stored = reg::readText(reg::bandName(band).c_str());
        const std::string wanted = gainText(settings.gains[band]);
        if (!report.expect(stored == wanted, "%s: EQ%d is \"%s\", not \"%s\"", context, band, stored.c_str(),
                           wanted.c_str()))
            return;
    }
}

}  // namespace

void testLifecycle(const Options& options, Report& report, TestRandom& random)
{
    const int cycles = scaled(options, 20, 100);
    long gdiBaseline = -1, gdiLast = -1, userBaseline = -1, userLast = -1;
    std::string kindsBaseline, kindsLast;
    long configureGrowth = 0;  // GDI objects left behind by the dialog alone
    int windowsBaseline = -1, windowsLast = -1, dialogsDriven = 0, editsChecked = 0, classChecks = 0;
    char context[64];

    reg::deleteKey();
    for (int cycle = 0; cycle < cycles; ++cycle) {
        snprintf(context, sizeof context, "cycle %d", cycle);
        setPhase("%s: settings", context);
        // Every fifth cycle starts without stored settings; the others with random ones.
        if (cycle % 5 == 0) {
            reg::deleteKey();
        } else {
            int hundredths[32];
            for (int& h : hundredths) h = random.uniform(-1800, 1800);
            storeSettings(random.uniform(0, 5), hundredths, 32);
        }
        Settings expected;
        loadLikePlugin(expected);

        Plugin plugin;
        if (!plugin.load(options, report)) return;
        if (cycle % 7 == 2) {
            // quit before any init: nothing happens.
            plugin.quit();
            report.expect(equalizerWindows().empty(), "%s: quit before init left a window", context);
        }
        const bool configureFirst = cycle % 4 == 3;
        bool windowPresent = false;
        if (configureFirst) {
            // configure as the first call: it must run init itself, then open the dialog.
            DialogScript script;
            script.pick = random.uniform(0, 5);
            if (runConfigure(plugin, script)) {
                ++dialogsDriven;
                report.expect(script.initiallyChecked == expected.mode && script.checkedCount == 1,
                              "%s: configure before init opened with layout %d marked (%d marked), not %d", context,
                              script.initiallyChecked, script.checkedCount, expected.mode);
                report.expect(script.problem.empty(), "%s: %s", context, script.problem.c_str());
                if (script.pick != expected.mode) {
                    report.expect(reg::readText("Mode") == std::to_string(script.pick),
                                  "%s: Mode is \"%s\" after picking layout %d", context, reg::readText("Mode").c_str(),
                                  script.pick);
                }
                expected.mode = script.pick;
            } else {
                report.skip("dialog checks: configure opens no dialog (the dialog is not built yet)");
                // Without a window either, nothing shows that init ran: the library holds its
                // settings at load.
                if (equalizerWindows().empty()) expected = Settings{};
            }
        } else {
            report.expect(plugin.init() == 0, "%s: init did not return 0", context);
            // A second init without quit must not leave a second window behind.
            if (cycle % 6 == 4) report.expect(plugin.init() == 0, "%s: a second init did not return 0", context);
        }
        pumpMessages(5);
        windowPresent = checkWindow(report, expected.bands(), context).present;

        // Audio: the first blocks are designed from the settings just loaded.
        ReferencePath reference(expected);
        const int rate = kRates[random.uniform(0, 8)];
        for (int block = 0; block < 3; ++block)
            if (!runAndCompare(plugin, reference, random, report, random.uniform(64, 1024), 16, 2, rate,
                               Material::noise, context))
                break;

        if (windowPresent) {
            // A knob edit: memory, banks and registry follow it.
            HWND window = equalizerWindows().front();
            const int band = random.uniform(0, expected.bands() - 1);
            const unsigned y = static_cast<unsigned>(random.uniform(0, 149));
            setPhase("%s: knob edit", context);
            SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25 * band + random.uniform(0, 24), y));
            expected.gains[band] = gainForHeight(y);
            checkRegistryGains(report, expected, context);
            reference.publish(expected);
            ++editsChecked;
            runAndCompare(plugin, reference, random, report, 441, 16, 2, rate, Material::noise, context);
        }

        if (!configureFirst) {
            DialogScript script;
            script.pick = random.uniform(0, 5);
            script.pressEscape = cycle % 3 == 0;
            if (cycle % 2) script.pickFirst = random.uniform(0, 5);
            const std::string modeBefore = reg::readText("Mode");
            const long gdiBefore = cycle >= 2 ? gdiObjectCount() : -1;
            const bool shown = runConfigure(plugin, script);
            if (gdiBefore >= 0) configureGrowth += gdiObjectCount() - gdiBefore;
            if (shown) {
                ++dialogsDriven;
                report.expect(script.ownedByHost, "%s: the dialog is not owned by the host's window", context);
                report.expect(script.initiallyChecked == expected.mode && script.checkedCount == 1,
                              "%s: the dialog opened with layout %d marked (%d marked), not %d", context,
                              script.initiallyChecked, script.checkedCount, expected.mode);
                report.expect(script.survivedEscape, "%s: Escape closed the dialog", context);
                report.expect(script.problem.empty(), "%s: %s", context, script.problem.c_str());
                if (script.pick != expected.mode)
                    report.expect(reg::readText("Mode") == std::to_string(script.pick),
                                  "%s: Mode is \"%s\" after picking layout %d", context, reg::readText("Mode").c_str(),
                                  script.pick);
                else
                    report.expect(reg::readText("Mode") == modeBefore,
                                  "%s: picking the layout in use rewrote Mode", context);
                expected.mode = script.pick;
                pumpMessages(5);
                checkWindow(report, expected.bands(), context);
                reference.publish(expected);
                runAndCompare(plugin, reference, random, report, 576, 16, 2, rate, Material::noise, context);
            } else {
                report.skip("dialog checks: configure opens no dialog (the dialog is not built yet)");
            }
        }

        // quit and init again: a new window, the settings read again from the registry.
        if (cycle % 2 == 1) {
            plugin.quit();
            report.expect(equalizerWindows().empty(), "%s: an equalizer window outlived quit", context);
            Settings reloaded = expected;
            loadLikePlugin(reloaded);
            report.expect(plugin.init() == 0, "%s: init after quit did not return 0", context);
            pumpMessages(5);
            checkWindow(report, reloaded.bands(), context);
            expected = reloaded;
            reference.publish(expected);
            runAndCompare(plugin, reference, random, report, 300, 16, 2, rate, Material::noise, context);
        }

        const HINSTANCE instance = plugin.library;
        plugin.quit();
        report.expect(equalizerWindows().empty(), "%s: an equalizer window outlived quit", context);
        // Blocks may go on after quit.
        runAndCompare(plugin, reference, random, report, 64, 16, 1, rate, Material::noise, context);
        plugin.unload();
        pumpMessages(2);

        report.expect(GetModuleHandleA("dsp_mveq.dll") == nullptr, "%s: the library is still loaded after FreeLibrary",
                      context);
        if (windowPresent) {
            WNDCLASSA windowClass;
            ++classChecks;
            report.expect(!GetClassInfoA(instance, "MV_EQ", &windowClass),
                          "%s: window class MV_EQ still registered after unload (its procedure is gone)", context);
            // A stale class makes the next load's RegisterClassA fail and its windows call unloaded code.
            UnregisterClassA("MV_EQ", instance);
        }

        const long gdi = gdiObjectCount();
        const long user = userObjectCount();
        const int windows = topLevelWindowCount();
        if (cycle == 1 || (cycles < 2 && cycle == 0)) {
            gdiBaseline = gdi;
            kindsBaseline = gdiObjectKinds();
            userBaseline = user;
            windowsBaseline = windows;
        }
        gdiLast = gdi;
        userLast = user;
        windowsLast = windows;
    }

    kindsLast = gdiObjectKinds();
    // Nothing may pile up: the count after the last cycle against the one after the second
    // (the first may leave the system's own one-time caches).
    if (gdiBaseline >= 0)
        report.expect(gdiLast - gdiBaseline <= 2, "GDI objects grew from %ld to %ld over %d cycles (%s): from [%s] to [%s]",
                      gdiBaseline, gdiLast, cycles - 2, gdiCountMethod(), kindsBaseline.c_str(), kindsLast.c_str());
    else
        report.skip("GDI object count: no real count on this system");
    if (gdiBaseline >= 0)
        report.expect(configureGrowth <= 2, "the band-count dialog alone left %ld GDI objects behind over %d calls",
                      configureGrowth, cycles - 2);
    if (userBaseline >= 0)
        report.expect(userLast - userBaseline <= 2, "USER objects grew from %ld to %ld", userBaseline, userLast);
    report.expect(windowsLast == windowsBaseline, "top-level windows grew from %d to %d", windowsBaseline, windowsLast);
    report.note("%d cycles", cycles);
    report.note("%d dialogs driven, %d knob edits, %d class checks", dialogsDriven, editsChecked, classChecks);
    report.note("GDI objects %ld -> %ld by %s", gdiBaseline, gdiLast, gdiCountMethod());
    report.note("windows %d -> %d", windowsBaseline, windowsLast);
}

}  // namespace validator
