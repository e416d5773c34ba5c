// The plug-in's settings in the registry: HKEY_LOCAL_MACHINE\Software\Mirovane\Vantor
// Equalizer, REG_SZ values "Mode" and "EQ0".."EQ31" (rules in stored_settings.h). Every call
// opens, uses and closes its own key, on the calling thread. Failures are silent: the
// settings in memory stay in effect.
#pragma once

// Reads "Mode" and the gains of its bands into the shared settings and publishes them;
// never creates the key.
void loadSettings();
// Writes currentMode as "Mode".
void saveMode();
// Writes the gains of bands 0 to bandCount - 1.
void saveGains();
