// Test 6: hostile window messages. Mouse messages with x and y anywhere in 0-65535, sent
// and posted, before the first paint, during audio and after quit. Nothing outside the
// layout's bands and the 32 slots may change: no registry value beyond the layout, no gain
// of a band beyond it, and the audio stays within its limits.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "validator.h"

namespace validator {

namespace {

const unsigned kCorners[] = {0, 1, 24, 25, 249, 250, 274, 275, 799, 800, 801, 32767, 32768, 65534, 65535};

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
    static const UINT messages[] = {WM_LBUTTONDOWN, WM_MOUSEMOVE,     WM_MOUSEMOVE,    WM_RBUTTONUP,
                                    WM_LBUTTONDOWN, WM_LBUTTONUP,     WM_RBUTTONDOWN,  WM_LBUTTONDBLCLK,
                                    WM_MBUTTONDOWN, WM_ERASEBKGND,    WM_PAINT,        WM_NCHITTEST,
                                    WM_SETCURSOR,   WM_MOUSEACTIVATE, WM_CAPTURECHANGED};
    Hostile m;
    m.message = messages[random.next() % (sizeof messages / sizeof messages[0])];
    m.wParam = random.next() % 2 ? MK_LBUTTON : random.next() & 0xFFFF;
    m.lParam = static_cast<LPARAM>(MAKELONG(coordinate(random), coordinate(random)));
    if (m.message == WM_ERASEBKGND) m.wParam = random.next() % 2 ? 0 : random.next();  // no DC, or a bogus one
    return m;
}

}  // namespace

void testHostileMessages(const Options& options, Report& report, TestRandom& random)
{
    const int count = scaled(options, 3000, 30000);
    reg::deleteKey();

    // All 32 gains known, then a 10-band layout on top: bands 10-31 live only in memory.
    int hundredths[32];
    for (int& h : hundredths) h = random.uniform(-1800, 1800);
    storeSettings(5, hundredths, 32);
    Settings model;
    loadLikePlugin(model);

    Plugin plugin;
    if (!plugin.load(options, report)) return;
    plugin.init();
    HWND window = equalizerWindows().empty() ? nullptr : equalizerWindows().front();
    if (!window) {
        report.skip("hostile messages: init shows no equalizer window (the window is not built yet)");
        plugin.unload();
        return;
    }
    // Before the first paint: straight after init, nothing pumped yet.
    int sent = 0;
    for (int i = 0; i < 200; ++i, ++sent) {
        const Hostile m = randomMessage(random);
        SendMessageA(window, m.message, m.wParam, m.lParam);
    }
    pumpMessages(2);

    // All 32 bands from the registry again, then layout 0: bands 10-31 stay only in memory.
    storeSettings(5, hundredths, 32);
    plugin.quit();
    plugin.init();
    reg::writeText("Mode", "0");
    plugin.quit();
    plugin.init();
    pumpMessages(2);
    model = Settings{};
    for (int band = 0; band < 32; ++band) model.gains[band] = hundredths[band] * 0.01;
    loadLikePlugin(model);  // layout 0
    window = equalizerWindows().front();
    std::vector<std::vector<BYTE>> beyond;
    for (int band = 10; band < 32; ++band) {
        std::vector<BYTE> data;
        reg::readRaw(reg::bandName(band).c_str(), data);
        beyond.push_back(data);
    }

    BackgroundAudio audio;
    audio.plugin = &plugin;
    audio.seed = random.next();
    audio.start();
    for (int i = 0; i < count; ++i, ++sent) {
        setPhase("hostile message %d", i);
        const Hostile m = randomMessage(random);
        if (random.next() % 3 == 0) {
            PostMessageA(window, m.message, m.wParam, m.lParam);
            if (i % 64 == 0) pumpMessages(0);
        } else {
            SendMessageA(window, m.message, m.wParam, m.lParam);
        }
    }
    pumpMessages(5);
    audio.stop();

    report.expect(audio.badResults == 0 && audio.forbidden == 0,
                  "audio during the barrage: %ld wrong results, %ld forbidden codes", audio.badResults, audio.forbidden);
    // Nothing beyond the layout was written: no EQ10 and up changed, no name beyond EQ31 exists.
    for (int band = 10; band < 32; ++band) {
        std::vector<BYTE> data;
        reg::readRaw(reg::bandName(band).c_str(), data);
        if (!report.expect(data == beyond[band - 10], "EQ%d was rewritten by messages to a 10-band window", band)) break;
    }
    std::set<std::string> allowed = {"Mode"};
    for (int band = 0; band < 32; ++band) allowed.insert(reg::bandName(band));
    for (const std::string& name : reg::valueNames())
        report.expect(allowed.count(name) == 1, "the plug-in wrote a value named \"%s\"", name.c_str());
    report.expect(equalizerWindows().size() == 1, "%u equalizer windows after the barrage",
                  static_cast<unsigned>(equalizerWindows().size()));
    RECT client;
    GetClientRect(window, &client);
    report.expect(client.right == 250 && client.bottom == 150, "client area %ldx%ld after the barrage", client.right,
                  client.bottom);

    // The gains of bands 10-31 in memory: bring all 32 bands into play without reading them.
    for (int band = 10; band < 32; ++band) reg::deleteValue(reg::bandName(band).c_str());
    reg::writeText("Mode", "5");
    plugin.quit();
    loadLikePlugin(model);  // 0-9 as the barrage saved them, 10-31 unchanged
    plugin.init();
    pumpMessages(2);
    {
        ReferencePath reference(model);
        for (int block = 0; block < 3; ++block)
            if (!runAndCompare(plugin, reference, random, report, 800, 16, 2, 48000, Material::noise,
                               "after the barrage, bands beyond the layout"))
                break;
    }

    // Posted messages still queued when quit destroys the window, and messages after it.
    window = equalizerWindows().front();
    for (int i = 0; i < 500; ++i, ++sent) {
        const Hostile m = randomMessage(random);
        PostMessageA(window, m.message, m.wParam, m.lParam);
    }
    setPhase("messages after quit");
    plugin.quit();
    for (int i = 0; i < 500; ++i, ++sent) {
        const Hostile m = randomMessage(random);
        SendMessageA(window, m.message, m.wParam, m.lParam);
    }
    pumpMessages(5);

    // A window closed behind the plug-in's back (WM_CLOSE reaches DefWindowProc): configure and
    // quit must cope with the dead handle, and the next init shows a window again.
    plugin.init();
    pumpMessages(2);
    window = equalizerWindows().front();
    setPhase("WM_CLOSE");
    SendMessageA(window, WM_CLOSE, 0, 0);
    pumpMessages(2);
    DialogScript script;
    script.pick = 2;
    runConfigure(plugin, script);
    plugin.quit();
    plugin.init();
    pumpMessages(2);
    report.expect(equalizerWindows().size() == 1, "%u equalizer windows after WM_CLOSE, quit and init",
                  static_cast<unsigned>(equalizerWindows().size()));
    plugin.unload();
    report.note("%d hostile messages, %ld audio blocks alongside", sent, static_cast<long>(audio.seconds.size()));
}

}  // namespace validator
