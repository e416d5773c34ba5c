// Pixel geometry of the equalizer window: which band a pointer is over, the gain it sets,
// where knobs and labels go, what to repaint. Pure functions, no Win32 types, any thread.
#pragma once

#include <cstddef>

inline constexpr int kBandWidth = 25;  // pixels per band strip
inline constexpr int kClientHeight = 150;
inline constexpr int kKnobWidth = 21, kKnobHeight = 11;
inline constexpr int kKnobInset = 2;  // knob and label start 2 pixels into their strip
// The knob's top runs from row 0 (+max) to row 100 (-max), so no knob reaches below row 111.
inline constexpr int kKnobTravel = 100;
inline constexpr int kKnobTravelBottom = kKnobTravel + kKnobHeight;
// The row of band labels in the background, under the knobs' travel.
inline constexpr int kLabelTop = 114, kLabelBottom = 140;
inline constexpr int kZeroDbLineY = 55;
inline constexpr int kZeroDbLineEnd = 800;  // the line always runs to x = 800
inline constexpr int kBackgroundWidth = 800, kBackgroundHeight = 150;

// Right and bottom are exclusive, as in a Win32 RECT.
struct PixelRect {
    int left, top, right, bottom;
};

// 25 x bands, written as the scaling of the 800-pixel background that it is.
inline int clientWidthForBands(int bands) { return bands * kBackgroundWidth / 32; }

// The band under pointer column x (the low word of a mouse message: 0 to 65535). Callers
// must check it against the band count: another program can send any x.
inline int bandAtX(unsigned x) { return static_cast<int>(x / kBandWidth); }

// The gain that pointer row y sets: 18 - 0.36 y dB, clamped to +-maxGain.
double gainAtY(unsigned y, double maxGain);

// The top edge of a band's knob: trunc((max - gain) / (2 max) x 100), 0 at +max, 50 at
// 0 dB, 100 at -max.
int knobTopForGain(double gain, double maxGain);

inline int knobLeft(int band) { return kKnobInset + kBandWidth * band; }

// Where a band's label is drawn (centred, clipped to this rectangle).
inline PixelRect labelRect(int band)
{
    return {kKnobInset + kBandWidth * band, kLabelTop, 22 + kBandWidth * band, kLabelBottom};
}

// What an edit of one band repaints: the knob's whole travel, none of the labels.
inline PixelRect bandStripRect(int band)
{
    return {kBandWidth * band, 0, kBandWidth * band + kBandWidth, kKnobTravelBottom};
}

// The label text of a band of a layout (mode 0 to 5, band below its band count).
char* bandLabelText(int mode, int band, char* text, size_t size);
