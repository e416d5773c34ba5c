// The skinned equalizer window: one knob per band over a background picture, the band
// labels and the 0 dB line. Every function here runs on the thread that called init, which
// owns the window; the window never touches the filter banks (see equalizer_window.cpp).
#pragma once

#include <windows.h>

extern HWND windowHandle;  // null before the first init, after quit and once the window is gone

// Loads the pictures, registers the class and creates and shows the window, all from the
// module instance (this library), owned by owner. A window left over from an earlier init
// is destroyed first.
void createEqualizerWindow(HINSTANCE instance, HWND owner);
// Destroys the window (its pictures and memory contexts go with it) and unregisters the class.
void destroyEqualizerWindow();
// Gives the window a client area of 25 x bandCount by 150 pixels; keeps position and z-order.
void resizeToBands(HWND window);

LRESULT CALLBACK equalizerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
