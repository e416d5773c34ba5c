#include "equalizer_window.h"

HWND windowHandle = nullptr;

void createEqualizerWindow(DspModule*) {}

void destroyEqualizerWindow()
{
    DestroyWindow(windowHandle);
    windowHandle = nullptr;
}

void resizeToBands(HWND) {}
