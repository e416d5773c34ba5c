// The host's configure action: the modal band-count dialog. Runs on the caller's thread,
// which must be the equalizer window's thread (the host's UI thread).
#pragma once

#include <windows.h>

struct DspModule;

void __cdecl configure(DspModule* module);
INT_PTR CALLBACK bandCountDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
