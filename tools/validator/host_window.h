// The validator's own main window, the owner of the plug-in's windows and dialog, and the
// windows of this process. Main thread unless stated.
#pragma once

#include <windows.h>

#include <vector>

namespace validator {

HWND hostWindow();
// Dispatches this thread's messages for about ms milliseconds (at least one pass).
void pumpMessages(int ms);

// The plug-in's equalizer windows of this process ("MV_EQ"), in no promised order.
std::vector<HWND> equalizerWindows();
// The first of them, or null when there is none.
HWND equalizerWindow();
int topLevelWindowCount();

}  // namespace validator
