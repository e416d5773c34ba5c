// The skinned equalizer window. Runs on the thread that called init.
#pragma once

#include <windows.h>

struct DspModule;

extern HWND windowHandle;  // null before the first init and after quit

void createEqualizerWindow(DspModule* module);
void destroyEqualizerWindow();
void resizeToBands(HWND window);
