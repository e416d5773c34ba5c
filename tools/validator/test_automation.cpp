// Test 3: automation while audio runs. An audio thread plays blocks without pause while the
// window's thread takes knob edits and resets (sent from a third thread), layout changes
// through configure, and new gains from the registry through quit and init. The audio
// thread must never stall, and once the edits stop the plug-in must hold exactly the
// settings the edits left.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "background_audio.h"
#include "dialog_driver.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

// A burst of mouse messages sent to the window from another thread; the window's thread
// handles them one at a time, so the model follows them exactly.
struct EditBurst {
    HWND window = nullptr;
    int count = 0;
    int maxBand = 0;  // bands 0 to maxBand - 1 are edited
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
            if (!SendMessageTimeoutA(window, message, keys, MAKELPARAM(x, y), SMTO_NORMAL, 5000,
                                     &result))
                break;
            ++sent;
            if (message == WM_RBUTTONUP)
                for (int b = 0; b < model->bands(); ++b) model->gains[b] = 0.0;
            else if (keys & MK_LBUTTON)
                model->gains[band] = gainForHeight(y);
        }
        done = true;
    }
};

// Sends `count` edits from a third thread while this one pumps messages (or, when `whileThis`
// is given, runs it first: a modal loop pumps them then). Returns how many were sent.
int raceEdits(HWND window, int count, int maxBand, bool allowReset, Settings& model,
              TestRandom& random, const std::function<void()>& whileThis = {})
{
    EditBurst burst;
    burst.window = window;
    burst.count = count;
    burst.maxBand = maxBand;
    burst.allowReset = allowReset;
    burst.model = &model;
    burst.seed = random.next();
    std::thread sender([&burst] { burst.run(); });
    if (whileThis) whileThis();
    while (!burst.done.load()) pumpMessages(1);
    sender.join();
    return burst.sent;
}

struct Race {
    Plugin plugin;
    Settings model;
    int edits = 0, layoutChanges = 0, reloads = 0, steps = 0;
    bool sawWindow = false;
};

// A layout change through configure while edits keep coming (bands every layout has).
void configureDuringEdits(const TestRun& run, Race& race, HWND window)
{
    setPhase("automation: configure");
    DialogScript script;
    script.pick = run.random.uniform(0, 5);
    const int count = window ? run.random.uniform(10, 60) : 0;
    bool shown = false;
    race.edits += raceEdits(window, count, 10, false, race.model, run.random,
                            [&] { shown = runConfigure(race.plugin, script); });
    if (!run.report.expect(shown, "configure opens no dialog")) return;
    run.report.expect(script.problem.empty(), "configure: %s", script.problem.c_str());
    if (script.pick != race.model.mode) ++race.layoutChanges;
    race.model.mode = script.pick;
}

// New gains (and now and then a layout) from the registry, through quit and init.
void reloadFromRegistry(const TestRun& run, Race& race)
{
    setPhase("automation: registry and quit/init");
    TestRandom& random = run.random;
    for (int band = 0; band < 32; ++band)
        if (random.next() % 3 == 0)
            registry::writeString(registry::bandName(band).c_str(),
                                  std::to_string(random.uniform(-1800, 1800)));
    if (random.next() % 3 == 0) registry::writeString("Mode", std::to_string(random.uniform(0, 5)));
    race.plugin.quit();
    loadLikePlugin(race.model);
    race.plugin.init();
    pumpMessages(2);
    ++race.reloads;
}

// Edits, configure and reloads take turns (edit, configure, edit, reload) for `duration`
// seconds; the last word is an edit, so the registry holds the final gains.
void raceForAWhile(const TestRun& run, Race& race, double duration)
{
    const double end = nowSeconds() + duration;
    while (nowSeconds() < end) {
        const int kind = ++race.steps % 4;
        HWND window = equalizerWindow();
        race.sawWindow = race.sawWindow || window;
        if (kind % 2 == 0 && window) {
            setPhase("automation: edit burst");
            race.edits += raceEdits(window, run.random.uniform(10, 80), race.model.bands(), true,
                                    race.model, run.random);
        } else if (kind == 1) {
            configureDuringEdits(run, race, window);
        } else {
            reloadFromRegistry(run, race);
        }
    }
    if (HWND window = equalizerWindow())
        race.edits += raceEdits(window, 50, race.model.bands(), true, race.model, run.random);
}

// A lock, allocation or system call on the audio path stalls for milliseconds whenever the
// window thread writes the registry or paints, which a race of a thousand edits does in
// well over one block in a thousand. A busy machine preempts the audio thread too, for
// 10 ms and more, but in a block or two (one of 84,000 blocks took 11.6 ms while three test
// runs shared the machine). Hence: the 99.9th percentile within 50x the median, or below
// 10 ms outright.
void checkAudioKeptUp(Report& report, const BackgroundAudio& audio)
{
    const double med = median(audio.seconds), slow = percentile(audio.seconds, 0.999);
    report.expect(audio.badResults == 0, "%ld blocks returned another length", audio.badResults);
    report.expect(audio.forbidden == 0, "%ld samples of -32768 written during the race",
                  audio.forbidden);
    report.expect(slow <= std::max(50.0 * med, 0.010),
                  "one block in a thousand took %.3f ms or more, against a median of %.3f ms",
                  slow * 1e3, med * 1e3);
    report.note("block time median %.3f ms, 99.9%% %.3f ms, worst %.3f ms", med * 1e3, slow * 1e3,
                percentile(audio.seconds, 1.0) * 1e3);
}

// The final state exactly: in the registry, in memory (a new sample rate redesigns the banks
// from the settings held), in the bands beyond the layout, and from the registry alone in a
// fresh load.
void checkFinalState(const TestRun& run, Race& race)
{
    Report& report = run.report;
    for (int band = 0; race.sawWindow && band < race.model.bands(); ++band) {
        const std::string stored = registry::readString(registry::bandName(band).c_str());
        const std::string wanted = gainText(race.model.gains[band]);
        if (!report.expect(stored == wanted, "after the race EQ%d is \"%s\", not \"%s\"", band,
                           stored.c_str(), wanted.c_str()))
            break;
    }
    ReferencePath inMemory(race.model);
    compareBlocks(
        run, race.plugin, inMemory, 4, [](int) { return stereoNoise(1024, 48000); },
        "after the race, in memory");
    if (race.model.bands() < 32)
        expectBandsBeyondLayoutKept(run, race.plugin, race.model, stereoNoise(700, 32000),
                                    "after the race, bands beyond the layout");
    race.plugin.unload();

    const Settings stored = loadedFromStart();
    Plugin fresh;
    if (!fresh.load(run)) return;
    fresh.init();
    pumpMessages(2);
    ReferencePath reloaded(stored);
    compareBlocks(
        run, fresh, reloaded, 3, [](int) { return stereoNoise(1000, 44100); },
        "after the race, reloaded");
    fresh.unload();
}

}  // namespace

void testAutomation(const TestRun& run)
{
    const double duration = run.options.level >= 10 ? 30.0 : 0.8 * run.options.level;
    Race race;
    if (!startFromStored(run, nullptr, race.plugin, race.model)) return;
    pumpMessages(5);

    BackgroundAudio audio;
    audio.plugin = &race.plugin;
    audio.seed = run.random.next();
    audio.start();
    raceForAWhile(run, race, duration);
    // One more block applies what the edits left; then the audio thread stops.
    const long blocksPlayed = audio.blocks();
    audio.stop();

    run.report.note(
        "%.0f s, %ld audio blocks, %d edits raced, %d layout changes, %d reloads (%d "
        "steps)",
        duration, blocksPlayed, race.edits, race.layoutChanges, race.reloads, race.steps);
    run.report.expect(race.sawWindow, "init shows no equalizer window");
    checkAudioKeptUp(run.report, audio);
    checkFinalState(run, race);
}

}  // namespace validator
