// Keeps the listener's settings key whole across a validator run, which rewrites and deletes
// it: the whole key (values and subkeys, types and bytes) is saved in memory and in a backup
// file before anything touches it, and put back when the run ends, on Ctrl+C or console close,
// on a crash or a hang, and, after a run that was killed, by the next run at its start.
// Main thread, except restoreAfterSignal (any thread, once).
#pragma once

#include <string>

namespace validator {

// %LOCALAPPDATA%\Mirovane Equalizer\validator-backup.bin (%TEMP% without LOCALAPPDATA).
std::string settingsBackupPath();  // UTF-8

// Puts back the key from a backup a killed run left (saying so in `notice`), then saves the
// key as it is now to memory and to the backup file. False with the reason, having changed
// nothing, when an earlier backup cannot be read or put back, or the key cannot be saved.
bool guardSettings(std::string& notice, std::string& error);

// Puts the saved key back and removes the backup file; false with the reason (the file is
// kept for the next run) when it cannot.
bool restoreSettings(std::string& error);

// For a run that stops where it stands (a console event, a crash, a hang): suspends every
// other thread so that nothing writes the key again, puts the saved key back and removes the
// backup file, without allocating (a thread started by guardSettings does it; waited for at
// most 5 s). False when the key could not be put back. Does nothing before guardSettings or
// after restoring. The caller then ends the process with TerminateProcess: the suspended
// threads may hold locks that ExitProcess would wait for.
bool restoreAfterSignal();

// Restores through restoreAfterSignal on Ctrl+C, Ctrl+Break, console close, logoff and
// shutdown, and ends the process with exit status 130.
void restoreOnConsoleEvents();

}  // namespace validator
