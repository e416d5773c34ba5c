// How the layout and the gains are kept as named text values, apart from where they are kept:
// the plug-in reads and writes the registry key, the settings program the key or a REGEDIT4
// file standing in for it, and both go through these same rules. Pure, no registry.
#pragma once

#include "engine/band_layouts.h"

// The key under HKEY_LOCAL_MACHINE.
inline constexpr const char* kSettingsKeyPath = "Software\\Mirovane\\Vantor Equalizer";

// The settings as stored: a layout index and the gain of every band in decibels.
struct StoredSettings {
    int mode;
    double gainDb[kMaxBands];
};

// The settings as they are before anything is loaded: layout 5, every gain 0 dB.
StoredSettings initialSettings();

// The gains of the layout made exact for saving: each one the double that the store writes
// as its hundredths (a gain loaded as -17.81 would otherwise be saved as "-1780").
StoredSettings exactForSaving(const StoredSettings& settings);

// Values read as the registry reads them.
class SettingsSource {
public:
    // Copies the data of the value `name` into data, at most size bytes, as RegQueryValueExA
    // does; false when the value is missing or its data does not fit.
    virtual bool query(const char* name, char* data, unsigned size) = 0;

protected:
    ~SettingsSource() = default;
};

// Values written as REG_SZ text.
class SettingsSink {
public:
    virtual void writeText(const char* name, const char* text) = 0;

protected:
    ~SettingsSink() = default;
};

// Reads "Mode" (reduced into 0 to 5) and then the gains of that layout's bands ("EQ0"...,
// hundredths limited to +-18 dB). A value that is missing, does not fit in 9 bytes or does
// not start with a number leaves its setting as it was.
void loadStoredSettings(SettingsSource& source, StoredSettings& settings);

// Writes settings.mode as "Mode" ("%u").
void saveStoredMode(SettingsSink& sink, const StoredSettings& settings);

// Writes "EQ0" to "EQn" for the bands of settings.mode, in truncated hundredths; the values
// of bands beyond the layout stay as they are.
void saveStoredGains(SettingsSink& sink, const StoredSettings& settings);
