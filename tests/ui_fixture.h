// The built dsp_mveq.dll loaded as the host player loads it, with an owner window of our own,
// for tests of the real equalizer window and dialog under Wine (real window system, real
// registry). Everything runs on the test's main thread, which thus owns the plug-in's window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness/plugin_loader.h"

// A 32-bit top-down picture, pixels as 0x00RRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // True when the w x h block at (x, y) equals other's pixels at (0, 0).
    bool contains(const Picture& other, int x, int y) const;
};

inline constexpr uint32_t kYellow = 0xFFFF00, kGreen = 0x00FF00;

class UiTest : public ::testing::Test {
protected:
    HWND parent = nullptr;
    PluginLoader plugin;
    DspModule* module = nullptr;

    void SetUp() override;
    void TearDown() override;

    void load();
    void unload();  // quit, then FreeLibrary
    // Stores a layout before init reads it.
    static void storeMode(int mode);
    // init, then the one equalizer window of this thread.
    HWND init();

    // The MV_EQ windows of this thread, visible or not.
    static std::vector<HWND> equalizerWindows();
    static HWND equalizerWindow();
    static SIZE clientSize(HWND window);

    // Sends a mouse message as the window system would (x, y in client pixels).
    static LRESULT mouse(HWND window, UINT message, WPARAM keys, unsigned x, unsigned y);
    static LRESULT press(HWND window, unsigned x, unsigned y)
    {
        return mouse(window, WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    }
    static void dispatchPending();

    // The client area as the window paints it for WM_PRINTCLIENT (background, line, labels, knobs).
    static Picture printClient(HWND window);
    // The client area as it is on screen, after any pending paint.
    static Picture screenClient(HWND window);
    // A picture resource of the loaded DLL, in the same 32-bit format.
    Picture resourcePicture(int id) const;

    // Runs configure on this thread while user(dialog) drives the shown dialog from another
    // thread; user must close it (a dialog left open fails the test and is closed with OK).
    void configureWith(const std::function<void(HWND)>& user);

    // One 16-bit stereo block through the DLL's processSamples.
    void process(std::vector<uint8_t>& block, int frames, int rate = 44100);
};

// Polls until condition holds (or about five seconds pass); returns whether it held.
bool waitFor(const std::function<bool()>& condition);

// The gain that a registry value holds as text, e.g. "900".
std::string storedGain(int band);
