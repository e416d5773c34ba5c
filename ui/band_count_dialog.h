// The band-count dialog behind the host's configure action. Runs on the caller's thread,
// which must be the equalizer window's thread (the host's UI thread).
#pragma once

#include <windows.h>

// Runs the modal dialog from instance's template, owned by owner, and applies a layout other
// than the one in use: it becomes current, reaches the audio at its next block, is stored,
// and the equalizer window is resized and repainted. Nothing changes if the dialog cannot
// be created.
void runBandCountDialog(HINSTANCE instance, HWND owner);
INT_PTR CALLBACK bandCountDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
