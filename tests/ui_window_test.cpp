// The equalizer window of the loaded DLL: class and styles, sizes, mouse editing through to
// the registry and the audio, the reset, and what is painted.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/band_layouts.h"
#include "harness/settings_key.h"
#include "harness/test_signals.h"
#include "reference_block.h"
#include "resources/resource.h"
#include "ui_fixture.h"

namespace {

// The gain a pointer row sets and where that gain's knob goes, written out independently.
double gainForRow(unsigned y)
{
    const double gain = 18.0 - (2.0 * y) * 18.0 * 0.01;
    return gain < -18.0 ? -18.0 : gain;
}
int knobTop(double gain) { return static_cast<int>((18.0 - gain) / 36.0 * 100.0); }
std::string hundredths(double gain) { return std::to_string(static_cast<int>(gain * 100.0)); }

std::vector<uint8_t> stereoBlock(int frames, uint64_t seed)
{
    return randomBytes(static_cast<size_t>(frames) * 4, seed);
}

class EqualizerWindow : public UiTest {
protected:
    // The next block through the DLL and through the reference must agree bit for bit.
    void expectNextBlockMatches(ReferenceEqualizer& reference, uint64_t seed, int frames = 576)
    {
        auto block = stereoBlock(frames, seed);
        auto expected = block;
        reference.process(expected, frames, 16, 2);
        process(block, frames);
        EXPECT_EQ(block, expected);
    }
    static RECT updateRect(HWND window)
    {
        RECT r = {};
        if (!GetUpdateRect(window, &r, FALSE)) return {0, 0, 0, 0};
        return r;
    }
    static bool sameRect(const RECT& a, const RECT& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

}  // namespace

TEST_F(EqualizerWindow, ClassTitleStylesOwnerAndVisibility)
{
    HWND window = init();
    ASSERT_NE(window, nullptr);
    char text[64] = {};
    GetClassNameA(window, text, sizeof text);
    EXPECT_STREQ(text, "MV_EQ");
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Mirovane Equalizer");
    EXPECT_EQ(GetClassLongA(window, GCL_STYLE), static_cast<DWORD>(CS_OWNDC));

    // The system adds WS_CLIPSIBLINGS to every overlapped window and WS_EX_WINDOWEDGE to a
    // captioned one; nothing else may be there: no system menu, boxes or sizing border.
    const DWORD style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_EQ(style & ~static_cast<DWORD>(WS_VISIBLE | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_CAPTION));
    const DWORD exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    EXPECT_EQ(exStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE),
              static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(GetWindow(window, GW_OWNER), parent);
    EXPECT_TRUE(IsWindowVisible(window));

    WNDCLASSA wc = {};
    ASSERT_TRUE(GetClassInfoA(plugin.library, "MV_EQ", &wc));
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    EXPECT_EQ(wc.hIcon, LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)));
    EXPECT_EQ(wc.hCursor, LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

TEST_F(EqualizerWindow, ClientAreaIs25PixelsPerBandBy150)
{
    const int widths[kLayoutCount] = {250, 275, 375, 400, 775, 800};
    for (int mode = 0; mode < kLayoutCount; ++mode) {
        storeMode(mode);
        HWND window = init();
        const SIZE size = clientSize(window);
        EXPECT_EQ(size.cx, widths[mode]) << mode;
        EXPECT_EQ(size.cy, 150) << mode;
        module->quit(module);
    }
}

// Pointer to band, gain, stored text and knob, for the heights and columns that matter.
TEST_F(EqualizerWindow, PointerPositionSetsBandGainStoredTextAndKnob)
{
    HWND window = init();
    const Picture knob = resourcePicture(IDB_KNOB);
    for (unsigned x : {0u, 24u, 25u, 249u}) {
        for (unsigned y : {0u, 1u, 25u, 50u, 100u, 101u, 149u}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const int band = static_cast<int>(x / 25);
            EXPECT_EQ(press(window, x, y), 1);
            EXPECT_EQ(storedGain(band), hundredths(gainForRow(y)));
            const int top = y == 1    ? 0
                            : y > 100 ? 100
                                      : static_cast<int>(y);  // y = 1 truncates to 0
            EXPECT_EQ(knobTop(gainForRow(y)), top);
            EXPECT_TRUE(printClient(window).contains(knob, 2 + 25 * band, top));
        }
    }
    EXPECT_EQ(storedGain(0), "-1800");
    EXPECT_EQ(storedGain(9), "-1800");
}

// The event from end to end: press over band 5 at y = 25.
TEST_F(EqualizerWindow, EditStoresRepaintsItsStripAndReachesTheNextBlock)
{
    HWND window = init();
    const double flat[kMaxBands] = {};
    ReferenceEqualizer reference(5, 44100, flat);
    expectNextBlockMatches(reference, 1);
    UpdateWindow(window);

    EXPECT_EQ(press(window, 125, 25), 1);
    EXPECT_EQ(storedGain(5), "900");
    for (int band = 0; band < 32; ++band)  // all bands written
        EXPECT_EQ(storedGain(band), band == 5 ? "900" : "0") << band;
    EXPECT_TRUE(sameRect(updateRect(window), RECT{125, 0, 150, 111}));

    reference.left.setBandGain(5, 9.0);
    reference.right.setBandGain(5, 9.0);
    expectNextBlockMatches(reference, 2);
    expectNextBlockMatches(reference, 3, 1);
}

TEST_F(EqualizerWindow, RepeatedPressRewritesTheRegistryButRepaintsNothing)
{
    HWND window = init();
    press(window, 125, 25);
    UpdateWindow(window);
    registry::deleteSettingsKey();

    EXPECT_EQ(press(window, 130, 25), 1);
    EXPECT_EQ(storedGain(5), "900");
    EXPECT_EQ(storedGain(31), "0");
    EXPECT_TRUE(sameRect(updateRect(window), RECT{0, 0, 0, 0}));
}

TEST_F(EqualizerWindow, MouseMoveEditsOnlyWithTheLeftButtonHeld)
{
    HWND window = init();
    UpdateWindow(window);
    mouse(window, WM_MOUSEMOVE, 0, 125, 25);
    mouse(window, WM_MOUSEMOVE, MK_RBUTTON, 125, 25);
    EXPECT_FALSE(registry::settingsKeyExists());
    EXPECT_TRUE(sameRect(updateRect(window), RECT{0, 0, 0, 0}));

    EXPECT_EQ(mouse(window, WM_MOUSEMOVE, MK_LBUTTON, 300, 0), 1);
    EXPECT_EQ(storedGain(12), "1800");
    EXPECT_TRUE(sameRect(updateRect(window), RECT{300, 0, 325, 111}));
}

// Another program can send any column; past the last band nothing may happen.
TEST_F(EqualizerWindow, ColumnsBeyondTheLastBandAreIgnored)
{
    storeMode(0);  // 10 bands, 250 pixels
    HWND window = init();
    const double flat[kMaxBands] = {};
    ReferenceEqualizer reference(0, 44100, flat);
    expectNextBlockMatches(reference, 4);
    UpdateWindow(window);

    for (unsigned x : {250u, 275u, 799u, 800u, 1000u, 65535u}) {
        EXPECT_EQ(press(window, x, 0), 1);
        EXPECT_EQ(mouse(window, WM_MOUSEMOVE, MK_LBUTTON, x, 100), 1);
    }
    for (int band = 0; band < 32; ++band) EXPECT_EQ(storedGain(band), "<missing>") << band;
    EXPECT_TRUE(sameRect(updateRect(window), RECT{0, 0, 0, 0}));
    expectNextBlockMatches(reference, 5);  // nothing was published

    // Band 10's slot kept its 0 dB: with 32 bands (nothing stored for it) its knob is flat.
    module->quit(module);
    storeMode(5);
    window = init();
    EXPECT_TRUE(printClient(window).contains(resourcePicture(IDB_KNOB), 2 + 25 * 10, 50));
}

TEST_F(EqualizerWindow, RightButtonReleaseResetsTheLayoutsBandsOnly)
{
    HWND window = init();   // 32 bands
    press(window, 500, 0);  // band 20 at +18 dB
    module->quit(module);

    registry::deleteSettingsKey();
    storeMode(0);  // 10 bands; band 20 stays in memory only
    registry::writeString("EQ3", "-1800");
    registry::writeString("EQ20", "not a number");  // a later load keeps the slot as it is
    window = init();
    double gains[kMaxBands] = {};
    gains[3] = -18.0;
    ReferenceEqualizer reference(0, 44100, gains);
    expectNextBlockMatches(reference, 6);
    UpdateWindow(window);

    mouse(window, WM_RBUTTONDOWN, MK_RBUTTON, 60, 60);  // the press alone does nothing
    EXPECT_EQ(storedGain(0), "<missing>");
    EXPECT_TRUE(sameRect(updateRect(window), RECT{0, 0, 0, 0}));

    mouse(window, WM_RBUTTONUP, 0, 60, 60);
    for (int band = 0; band < 10; ++band) EXPECT_EQ(storedGain(band), "0") << band;
    EXPECT_EQ(storedGain(10), "<missing>");
    EXPECT_TRUE(sameRect(updateRect(window), RECT{0, 0, 250, 150}));
    const Picture knob = resourcePicture(IDB_KNOB);
    const Picture shown = printClient(window);
    for (int band = 0; band < 10; ++band)
        EXPECT_TRUE(shown.contains(knob, 2 + 25 * band, 50)) << band;
    reference.left.setBandGain(3, 0.0);
    reference.right.setBandGain(3, 0.0);
    expectNextBlockMatches(reference, 7);

    // Back at 32 bands, band 20 still holds its +18 dB.
    module->quit(module);
    storeMode(5);
    window = init();
    EXPECT_TRUE(printClient(window).contains(knob, 2 + 25 * 20, 0));
}

// Knobs at their heights, the yellow line where no knob covers it, green labels inside their
// rectangles only, and the background squeezed (never cut) into the rest.
TEST_F(EqualizerWindow, PaintsKnobsLineLabelsAndSqueezedBackground)
{
    const Picture knob = resourcePicture(IDB_KNOB);
    const Picture background = resourcePicture(IDB_BACKGROUND);
    // The background is one colour per row between its black 4-pixel edges, so any squeeze
    // keeps the interior exact and the outermost columns black.
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 800; ++x) {
            const uint32_t expected = (x < 4 || x >= 796) ? 0 : background.at(400, y);
            ASSERT_EQ(background.at(x, y), expected) << x << " " << y;
        }
        ASSERT_NE(background.at(400, y), kYellow);
        ASSERT_LT((background.at(400, y) >> 8) & 0xFF, 0x80u);  // nothing near label green
    }

    TestRandom random(21);
    for (int mode : {0, 3, 5}) {
        SCOPED_TRACE(mode);
        registry::deleteSettingsKey();
        storeMode(mode);
        const int bands = bandCountTable[mode];
        std::vector<int> tops(bands);
        for (int band = 0; band < bands; ++band) {
            // A spread of heights, with band 1 flat so that its knob covers the line.
            const int stored = band == 1 ? 0 : random.uniform(-1800, 1800);
            registry::writeString(("EQ" + std::to_string(band)).c_str(), std::to_string(stored));
            tops[band] = knobTop(stored * 0.01);
        }
        HWND window = init();
        const Picture shown = printClient(window);
        const int width = 25 * bands;
        ASSERT_EQ(shown.width, width);
        ASSERT_EQ(shown.height, 150);

        auto knobAt = [&](int x, int y) {
            const int band = x / 25;
            return band < bands && x >= 2 + 25 * band && x < 23 + 25 * band && y >= tops[band] &&
                   y < tops[band] + 11;
        };
        auto inLabel = [&](int x, int y) {
            const int band = x / 25;
            return band < bands && x >= 2 + 25 * band && x < 22 + 25 * band && y >= 114 && y < 140;
        };
        auto isGreen = [](uint32_t c) {
            return ((c >> 8) & 0xFF) >= 0x80 && (c >> 16) < 0x60 && (c & 0xFF) < 0x60;
        };

        for (int band = 0; band < bands; ++band)
            EXPECT_TRUE(shown.contains(knob, 2 + 25 * band, tops[band])) << band;
        int greenOutside = 0, backgroundWrong = 0;
        std::vector<int> greenLeft(bands, width), greenRight(bands, -1);
        for (int y = 0; y < 150; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t c = shown.at(x, y);
                if (knobAt(x, y)) continue;
                if (y == 55) {
                    EXPECT_EQ(c, kYellow) << x;
                } else if (inLabel(x, y)) {
                    if (isGreen(c)) {
                        greenLeft[x / 25] = std::min(greenLeft[x / 25], x);
                        greenRight[x / 25] = std::max(greenRight[x / 25], x);
                    }
                } else {
                    greenOutside += isGreen(c);
                    // Column x shows source columns [800 x / width, 800 (x + 1) / width):
                    // all edge gives black, all interior gives the row's colour, whatever
                    // the stretch mode; the one or two columns that straddle are left out.
                    const int first = 800 * x / width, last = (800 * (x + 1) - 1) / width;
                    if (last < 4 || first >= 796)
                        backgroundWrong += c != 0;
                    else if (first >= 4 && last < 796)
                        backgroundWrong += c != background.at(400, y);
                }
            }
        }
        EXPECT_EQ(greenOutside, 0);
        EXPECT_EQ(backgroundWrong, 0);
        for (int band = 0; band < bands; ++band) {
            ASSERT_GE(greenRight[band], 0) << "no label drawn for band " << band;
            // Centred on the knob's middle column, 12 + 25 i (or cut at both edges).
            EXPECT_NEAR((greenLeft[band] + greenRight[band]) / 2.0, 12 + 25 * band, 1.5) << band;
        }
        // What the screen shows is what the window paints.
        EXPECT_EQ(screenClient(window).pixels, shown.pixels);
        module->quit(module);
    }
}

// The hand-off under load: the window's thread edits while another thread runs audio.
// The audio thread is fed silence, which keeps every filter's history exactly zero whatever
// coefficients it runs with; so once the edits stop, the next block must equal a reference
// freshly designed with the final gains.
TEST_F(EqualizerWindow, EditsWhileAnotherThreadProcessesAudio)
{
    HWND window = init();
    std::vector<uint8_t> first(576 * 4, 0);
    process(first, 576);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, loudBlocks{0};
    std::thread audio([&] {
        std::vector<uint8_t> silence(576 * 4);
        while (!stop.load()) {
            std::fill(silence.begin(), silence.end(), 0);
            module->processSamples(module, silence.data(), 576, 16, 2, 44100);
            for (uint8_t b : silence)
                if (b) {
                    ++loudBlocks;
                    break;
                }
            ++blocks;
        }
    });

    while (blocks.load() < 1) Sleep(1);
    const int blocksBefore = blocks.load();
    double gains[kMaxBands] = {};
    TestRandom random(31);
    for (int edit = 0; edit < 300; ++edit) {
        const int band = random.uniform(0, 31);
        const unsigned y = static_cast<unsigned>(random.uniform(0, 149));
        if (edit % 97 == 96) {
            mouse(window, WM_RBUTTONUP, 0, 10, 10);
            for (double& g : gains) g = 0.0;
        } else {
            mouse(window, edit % 2 ? WM_MOUSEMOVE : WM_LBUTTONDOWN, MK_LBUTTON,
                  25 * band + edit % 25, y);
            gains[band] = gainForRow(y);
        }
        if (edit % 16 == 0) dispatchPending();  // let it paint now and then
    }
    const int blocksDuring = blocks.load() - blocksBefore;
    stop = true;
    audio.join();
    EXPECT_EQ(loudBlocks.load(), 0);
    EXPECT_GT(blocksDuring, 0);  // the audio really ran alongside the edits

    for (int band = 0; band < 32; ++band)
        EXPECT_EQ(storedGain(band), hundredths(gains[band])) << band;
    ReferenceEqualizer reference(5, 44100, gains);
    expectNextBlockMatches(reference, 8, 4000);
}
