// Where the settings program finds the plug-in's settings: the registry key (Windows) or a
// REGEDIT4 file standing in for it (--reg FILE). Both go through the settings store's rules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/regedit_file.h"
#include "settings/stored_settings.h"

class SettingsPlace {
public:
    virtual ~SettingsPlace() = default;
    // "the registry" or "FILE", for messages.
    virtual std::string name() const = 0;
    // The settings as the plug-in would load them; layout 5 and 0 dB where nothing is
    // stored. False with a reason when the place cannot be read.
    virtual bool load(StoredSettings& settings, std::string& error) = 0;
    // Writes "Mode" and, unless modeOnly, the gains of that layout's bands, each made exact
    // for saving (exactForSaving) first.
    virtual bool store(const StoredSettings& settings, bool modeOnly, std::string& error) = 0;
    // False with a reason when there is nothing to read, for the commands that only read
    // (a file that does not exist is not flat settings to show).
    virtual bool mustExist(std::string& error) = 0;
    // Every value of the settings key (subkey "") or of a subkey of it, with its type and
    // bytes, in stored order; a key that does not exist holds none.
    virtual bool readValues(const std::string& subkey, std::vector<RegValue>& values,
                            std::string& error) = 0;
    // Makes that key hold exactly these values, removing every other; an empty list removes a
    // subkey (the settings key itself stays, empty).
    virtual bool replaceValues(const std::string& subkey, const std::vector<RegValue>& values,
                               std::string& error) = 0;
    // Tells running plug-ins to read the settings again; returns how many were told.
    virtual int notifyPlugins() = 0;
};

std::unique_ptr<SettingsPlace> makeFilePlace(const std::string& path);
// Null where there is no registry (native builds).
std::unique_ptr<SettingsPlace> makeRegistryPlace();
