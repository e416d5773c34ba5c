// The host's main window, which the plug-in's window is owned by: it shows the input's
// name and the progress, opens configure on request, and once the audio is over and no
// dialog is open runs the plug-in's quit and closes, ending the message loop. Closing it
// early stops the audio. Win32; the UI thread.
#pragma once

#include <windows.h>

#include <string>

#include "host/audio_job.h"

// Shows job.inputName. Throws HostError; without a display (nothing to show a window on)
// the message says so.
HWND createMainWindow(AudioJob& job);

// Without a window manager both this window and the plug-in's open at the top left: this
// one moves below the windows it owns, to keep both in sight.
void placeBelowOwnedWindows(HWND window);
