// Test 6: hostile window messages. Mouse messages with x and y anywhere in 0-65535, sent
// and posted, before the first paint, during audio and after quit. Nothing outside the
// layout's bands and the 32 slots may change: no registry value beyond the layout, no gain
// of a band beyond it, and the audio stays within its limits.
#include <set>
#include <string>
#include <vector>

#include "background_audio.h"
#include "dialog_driver.h"
#include "harness/settings_key.h"
#include "host_window.h"
#include "shared_steps.h"
#include "tests.h"

namespace validator {

namespace {

const unsigned kCorners[] = {0,   1,   24,  25,    249,   250,   274,  275,
                             799, 800, 801, 32767, 32768, 65534, 65535};

unsigned coordinate(TestRandom& random)
{
    return random.next() % 4 == 0 ? kCorners[random.next() % (sizeof kCorners / sizeof kCorners[0])]
                                  : random.next() % 65536;
}

struct Hostile {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

Hostile randomMessage(TestRandom& random)
{
    static const UINT messages[] = {
        WM_LBUTTONDOWN, WM_MOUSEMOVE,   WM_MOUSEMOVE,     WM_RBUTTONUP,     WM_LBUTTONDOWN,
        WM_LBUTTONUP,   WM_RBUTTONDOWN, WM_LBUTTONDBLCLK, WM_MBUTTONDOWN,   WM_ERASEBKGND,
        WM_PAINT,       WM_NCHITTEST,   WM_SETCURSOR,     WM_MOUSEACTIVATE, WM_CAPTURECHANGED};
    Hostile m;
    m.message = messages[random.next() % (sizeof messages / sizeof messages[0])];
    m.wParam = random.next() % 2 ? MK_LBUTTON : random.next() & 0xFFFF;
    m.lParam = static_cast<LPARAM>(MAKELONG(coordinate(random), coordinate(random)));
    if (m.message == WM_ERASEBKGND)
        m.wParam = random.next() % 2 ? 0 : random.next();  // no DC, or a bogus one
    return m;
}

enum class Delivery { send, post, either };

// `count` random messages to the window; posted ones are now and then dispatched.
void barrage(HWND window, int count, Delivery delivery, TestRandom& random, int& sent)
{
    for (int i = 0; i < count; ++i, ++sent) {
        const Hostile m = randomMessage(random);
        const bool post =
            delivery == Delivery::post || (delivery == Delivery::either && random.next() % 3 == 0);
        if (post) {
            PostMessageA(window, m.message, m.wParam, m.lParam);
            if (delivery == Delivery::either && i % 64 == 0) pumpMessages(0);
        } else {
            SendMessageA(window, m.message, m.wParam, m.lParam);
        }
    }
}

std::vector<std::vector<BYTE>> storedBeyondLayout()
{
    std::vector<std::vector<BYTE>> beyond;
    for (int band = 10; band < 32; ++band) {
        std::vector<BYTE> data;
        registry::readValue(registry::bandName(band).c_str(), data);
        beyond.push_back(data);
    }
    return beyond;
}

// All 32 gains stored and loaded, then layout 0 on top: bands 10-31 live only in memory.
void narrowToTenBands(Plugin& plugin, Settings& model, const int* hundredths)
{
    storeSettings(5, hundredths, 32);
    plugin.reload(0);
    registry::writeString("Mode", "0");
    plugin.reload(2);
    model = Settings{};
    for (int band = 0; band < 32; ++band) model.gains[band] = hundredths[band] * 0.01;
    loadLikePlugin(model);  // layout 0
}

// Nothing beyond the layout written (no EQ10 and up changed, no name beyond EQ31), one window
// of the ten-band size.
void expectNothingBeyondLayout(Report& report, HWND window,
                               const std::vector<std::vector<BYTE>>& beyond)
{
    const std::vector<std::vector<BYTE>> now = storedBeyondLayout();
    for (size_t i = 0; i < now.size(); ++i)
        if (!report.expect(now[i] == beyond[i],
                           "EQ%u was rewritten by messages to a 10-band window",
                           static_cast<unsigned>(i + 10)))
            break;
    std::set<std::string> allowed = {"Mode"};
    for (int band = 0; band < 32; ++band) allowed.insert(registry::bandName(band));
    for (const std::string& name : registry::valueNames())
        report.expect(allowed.count(name) == 1, "the plug-in wrote a value named \"%s\"",
                      name.c_str());
    report.expect(equalizerWindows().size() == 1, "%u equalizer windows after the barrage",
                  static_cast<unsigned>(equalizerWindows().size()));
    RECT client;
    GetClientRect(window, &client);
    report.expect(client.right == 250 && client.bottom == 150,
                  "client area %ldx%ld after the barrage", client.right, client.bottom);
}

// The barrage during audio on a ten-band window; returns the audio blocks played alongside.
long barrageDuringAudio(const TestRun& run, Plugin& plugin, int count, int& sent)
{
    const std::vector<std::vector<BYTE>> beyond = storedBeyondLayout();
    HWND window = equalizerWindow();
    BackgroundAudio audio;
    audio.plugin = &plugin;
    audio.seed = run.random.next();
    audio.start();
    setPhase("hostile messages during audio");
    barrage(window, count, Delivery::either, run.random, sent);
    pumpMessages(5);
    audio.stop();
    run.report.expect(audio.badResults == 0 && audio.forbidden == 0,
                      "audio during the barrage: %ld wrong results, %ld forbidden codes",
                      audio.badResults, audio.forbidden);
    expectNothingBeyondLayout(run.report, window, beyond);
    return static_cast<long>(audio.seconds.size());
}

// Posted messages still queued when quit destroys the window, and messages after it; then a
// window closed behind the plug-in's back (WM_CLOSE reaches DefWindowProc): configure and
// quit must cope with the dead handle, and the next init shows a window again.
void acrossQuitAndClose(const TestRun& run, Plugin& plugin, int& sent)
{
    HWND window = equalizerWindow();
    barrage(window, 500, Delivery::post, run.random, sent);
    setPhase("messages after quit");
    plugin.quit();
    barrage(window, 500, Delivery::send, run.random, sent);
    pumpMessages(5);

    plugin.init();
    pumpMessages(2);
    setPhase("WM_CLOSE");
    SendMessageA(equalizerWindow(), WM_CLOSE, 0, 0);
    pumpMessages(2);
    DialogScript script;
    script.pick = 2;
    runConfigure(plugin, script);
    plugin.reload(2);
    run.report.expect(equalizerWindows().size() == 1,
                      "%u equalizer windows after WM_CLOSE, quit and init",
                      static_cast<unsigned>(equalizerWindows().size()));
}

}  // namespace

void testHostileMessages(const TestRun& run)
{
    const int count = scaled(run.options, 3000, 30000);
    int hundredths[32];
    for (int& h : hundredths) h = run.random.uniform(-1800, 1800);
    Plugin plugin;
    Settings model;
    if (!startFromStored(
            run, [&] { storeSettings(5, hundredths, 32); }, plugin, model))
        return;
    HWND window = equalizerWindow();
    if (!run.report.expect(window != nullptr, "init shows no equalizer window")) {
        plugin.unload();
        return;
    }
    // Before the first paint: straight after init, nothing pumped yet.
    int sent = 0;
    barrage(window, 200, Delivery::send, run.random, sent);
    pumpMessages(2);

    narrowToTenBands(plugin, model, hundredths);
    const long blocks = barrageDuringAudio(run, plugin, count, sent);
    // 0-9 as the barrage saved them, 10-31 unchanged.
    expectBandsBeyondLayoutKept(run, plugin, model, stereoNoise(800, 48000),
                                "after the barrage, bands beyond the layout");
    acrossQuitAndClose(run, plugin, sent);
    plugin.unload();
    run.report.note("%d hostile messages, %ld audio blocks alongside", sent, blocks);
}

}  // namespace validator
