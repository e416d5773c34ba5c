// The settings key, HKEY_LOCAL_MACHINE\Software\Mirovane\Vantor Equalizer, as a source or
// a sink for the store's rules. Each object opens the key when made and closes it when gone,
// on the calling thread.
#pragma once

#include <windows.h>

#include "settings/stored_settings.h"

// Opens the key for reading; never creates it.
class RegistryReader : public SettingsSource {
public:
    RegistryReader();
    ~RegistryReader();
    RegistryReader(const RegistryReader&) = delete;
    RegistryReader& operator=(const RegistryReader&) = delete;

    bool isOpen() const { return key != nullptr; }
    HKEY handle() const { return key; }
    bool query(const char* name, char* data, unsigned size) override;

private:
    HKEY key = nullptr;
};

// Opens the key for writing, creating it when it went missing. When neither works nothing is
// written.
class RegistryWriter : public SettingsSink {
public:
    RegistryWriter();
    ~RegistryWriter();
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    bool isOpen() const { return key != nullptr; }
    void writeText(const char* name, const char* text) override;

private:
    HKEY key = nullptr;
};
