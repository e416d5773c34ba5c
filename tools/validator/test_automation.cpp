// Test 3: automation while audio runs. An audio thread plays blocks without pause while the
// window's thread takes knob edits and resets (sent from a third thread), layout changes
// through configure, and new gains from the registry through quit and init. The audio
// thread must never stall, and once the edits stop the plug-in must hold exactly the
// settings the edits left.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "validator.h"

namespace validator {

namespace {

constexpr int kAudioFrames = 576;
constexpr int kAudioRate = 44100;

// A burst of mouse messages sent to the window from another thread; the window's thread
// handles them one at a time, so the model follows them exactly.
struct EditBurst {
    HWND window = nullptr;
    int count = 0;
    int maxBand = 0;          // bands 0 to maxBand - 1 are edited
    bool allowReset = true;
    Settings* model = nullptr;
    uint64_t seed = 0;
    std::atomic<bool> done{false};
    int sent = 0;

    void run()
    {
        TestRandom random(seed);
        for (int i = 0; i < count; ++i) {
            const int kind = i == count - 1 ? 0 : static_cast<int>(random.next() % 10);
            const int band = random.uniform(0, maxBand - 1);
            const int x = 25 * band + random.uniform(0, 24);
            const unsigned y = static_cast<unsigned>(random.uniform(0, 149));
            UINT message = WM_LBUTTONDOWN;
            WPARAM keys = MK_LBUTTON;
            if (kind >= 1 && kind <= 6) message = WM_MOUSEMOVE;
            if (kind == 7) keys = 0, message = WM_MOUSEMOVE;  // no button: changes nothing
            if (kind == 8 && allowReset) message = WM_RBUTTONUP, keys = 0;
            DWORD_PTR result;
            if (!SendMessageTimeoutA(window, message, keys, MAKELPARAM(x, y), SMTO_NORMAL, 5000, &result)) break;
            ++sent;
            if (message == WM_RBUTTONUP) {
                for (int b = 0; b < model->bands(); ++b) model->gains[b] = 0.0;
            } else if (keys & MK_LBUTTON) {
                model->gains[band] = gainForHeight(y);
            }
        }
        done = true;
    }
};

HWND currentWindow()
{
    const std::vector<HWND> windows = equalizerWindows();
    return windows.empty() ? nullptr : windows.front();
}

int runBurst(HWND window, int count, int maxBand, bool allowReset, Settings& model, TestRandom& random)
{
    EditBurst burst;
    burst.window = window;
    burst.count = count;
    burst.maxBand = maxBand;
    burst.allowReset = allowReset;
    burst.model = &model;
    burst.seed = random.next();
    std::thread sender([&burst] { burst.run(); });
    while (!burst.done.load()) pumpMessages(1);
    sender.join();
    return burst.sent;
}

}  // namespace

void testAutomation(const Options& options, Report& report, TestRandom& random)
{
    const double duration = options.level >= 10 ? 30.0 : 0.8 * options.level;
    reg::deleteKey();
    Settings model;

    Plugin plugin;
    if (!plugin.load(options, report)) return;
    plugin.init();
    pumpMessages(5);

    BackgroundAudio audio;
    audio.plugin = &plugin;
    audio.seed = random.next();
    audio.frames = kAudioFrames;
    audio.rate = kAudioRate;
    audio.start();

    int edits = 0, layoutChanges = 0, reloads = 0, steps = 0;
    bool sawWindow = false, sawDialog = false;
    const double end = nowSeconds() + duration;
    while (nowSeconds() < end) {
        ++steps;
        HWND window = currentWindow();
        sawWindow = sawWindow || window != nullptr;
        // Edits, configure and reloads take turns: edit, configure, edit, reload.
        const int kind = steps % 4;
        if (kind % 2 == 0 && window) {
            setPhase("automation: edit burst");
            edits += runBurst(window, random.uniform(10, 80), model.bands(), true, model, random);
        } else if (kind == 1) {
            // A layout change through configure while edits keep coming (bands every layout has).
            setPhase("automation: configure");
            DialogScript script;
            script.pick = random.uniform(0, 5);
            EditBurst burst;
            burst.window = window;
            burst.count = window ? random.uniform(10, 60) : 0;
            burst.maxBand = 10;
            burst.allowReset = false;
            burst.model = &model;
            burst.seed = random.next();
            std::thread sender([&burst] { burst.run(); });
            const bool shown = runConfigure(plugin, script);
            while (!burst.done.load()) pumpMessages(1);
            sender.join();
            edits += burst.sent;
            if (shown) {
                sawDialog = true;
                report.expect(script.problem.empty(), "configure: %s", script.problem.c_str());
                if (script.pick != model.mode) ++layoutChanges;
                model.mode = script.pick;
            }
        } else {
            // New gains (and now and then a layout) from the registry, through quit and init.
            setPhase("automation: registry and quit/init");
            for (int band = 0; band < 32; ++band)
                if (random.next() % 3 == 0)
                    reg::writeText(reg::bandName(band).c_str(), std::to_string(random.uniform(-1800, 1800)));
            if (random.next() % 3 == 0) reg::writeText("Mode", std::to_string(random.uniform(0, 5)));
            plugin.quit();
            loadLikePlugin(model);
            plugin.init();
            pumpMessages(2);
            ++reloads;
        }
    }
    // The last word is an edit, so the registry holds the final gains.
    if (HWND window = currentWindow()) edits += runBurst(window, 50, model.bands(), true, model, random);

    // One more block applies what the edits left; then the audio thread stops.
    const long blocksPlayed = audio.blocks();
    audio.stop();

    if (!sawWindow) report.skip("knob edits and resets: init shows no equalizer window (the window is not built yet)");
    if (!sawDialog) report.skip("layout changes: configure opens no dialog (the dialog is not built yet)");

    const double med = median(audio.seconds), worst = percentile(audio.seconds, 1.0);
    const double p999 = percentile(audio.seconds, 0.999);
    report.expect(audio.badResults == 0, "%ld blocks returned another length", audio.badResults);
    report.expect(audio.forbidden == 0, "%ld samples of -32768 written during the race", audio.forbidden);
    // A lock, allocation or system call on the audio path stalls for milliseconds while the
    // window thread writes the registry or paints; a shared machine under Wine preempts for a
    // few. Hence: worst within 50x the median, or below 10 ms outright.
    report.expect(worst <= std::max(50.0 * med, 0.010), "worst block %.3f ms against a median of %.3f ms",
                  worst * 1e3, med * 1e3);

    // The final state, exactly. In the registry:
    if (sawWindow) {
        for (int band = 0; band < model.bands(); ++band) {
            const std::string stored = reg::readText(reg::bandName(band).c_str());
            if (!report.expect(stored == gainText(model.gains[band]), "after the race EQ%d is \"%s\", not \"%s\"", band,
                               stored.c_str(), gainText(model.gains[band]).c_str()))
                break;
        }
    }
    // In memory: a new sample rate redesigns the banks from the settings held, history cleared.
    {
        ReferencePath reference(model);
        for (int block = 0; block < 4; ++block)
            if (!runAndCompare(plugin, reference, random, report, 1024, 16, 2, 48000, Material::noise,
                               "after the race, in memory"))
                break;
    }
    // The bands beyond the layout kept in memory as well: bring all 32 into play without
    // reading them from the registry.
    if (model.bands() < 32) {
        for (int band = model.bands(); band < 32; ++band) reg::deleteValue(reg::bandName(band).c_str());
        reg::writeText("Mode", "5");
        plugin.quit();
        loadLikePlugin(model);
        plugin.init();
        pumpMessages(2);
        ReferencePath reference(model);
        for (int block = 0; block < 3; ++block)
            if (!runAndCompare(plugin, reference, random, report, 700, 16, 2, 32000, Material::noise,
                               "after the race, bands beyond the layout"))
                break;
    }
    // And from the registry alone, in a fresh load.
    plugin.unload();
    Settings stored;
    loadLikePlugin(stored);
    Plugin fresh;
    if (fresh.load(options, report)) {
        fresh.init();
        pumpMessages(2);
        ReferencePath reference(stored);
        for (int block = 0; block < 3; ++block)
            if (!runAndCompare(fresh, reference, random, report, 1000, 16, 2, 44100, Material::noise,
                               "after the race, reloaded"))
                break;
        fresh.unload();
    }

    report.note("%.0f s, %ld audio blocks, %d edits raced, %d layout changes, %d reloads (%d steps)", duration,
                blocksPlayed, edits, layoutChanges, reloads, steps);
    report.note("block time median %.3f ms, 99.9%% %.3f ms, worst %.3f ms", med * 1e3, p999 * 1e3, worst * 1e3);
}

}  // namespace validator
