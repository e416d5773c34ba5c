// The band-count dialog, driven from a second thread as a user would while configure runs
// its modal loop on the main thread.
#pragma once

#include <functional>
#include <string>

#include "plugin_driver.h"

namespace validator {

struct DialogScript {
    int pick = -1;             // layout index to click, -1 to click none
    bool pressEscape = false;  // Escape first: the dialog must stay open
    int pickFirst = -1;        // a radio button clicked before `pick`
    // Results, filled by the driver:
    bool sawDialog = false;
    bool ownedByHost = false;
    int initiallyChecked = -2;  // layout index whose radio was marked when it opened; -1 none
    int checkedCount = 0;       // radio buttons marked when it opened
    bool survivedEscape = true;
    bool closedByOk = false;
    std::string problem;
};

// Calls configure on this thread while a second thread plays `script` on the dialog.
// Returns false when configure showed no dialog at all.
bool runConfigure(Plugin& plugin, DialogScript& script);
// The same around any call that opens the dialog modally on this thread.
bool runDialog(const std::function<void()>& openDialog, DialogScript& script);

}  // namespace validator
