// The settings in the registry key itself, and the live message to running plug-ins. Win32.
#include <windows.h>

#include "settings/regedit_file.h"
#include "settings/registry_values.h"
#include "settings/reload_message.h"
#include "settings_place.h"

namespace {

// Every value of the open key, in the registry's order.
std::vector<RegValue> regeditValues(HKEY key)
{
    std::vector<RegValue> values;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[4096];
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        const LONG result =
            RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;  // a value too large for a settings key: not ours
        values.push_back(
            {std::string(name, nameSize), type, std::vector<unsigned char>(data, data + dataSize)});
    }
    return values;
}

class RegistryPlace : public SettingsPlace {
public:
    std::string name() const override { return "the registry (" + settingsKeyName() + ")"; }

    bool load(StoredSettings& settings, std::string&) override
    {
        settings = initialSettings();
        RegistryReader key;
        if (key.isOpen()) loadStoredSettings(key, settings);
        return true;
    }

    bool store(const StoredSettings& settings, bool modeOnly, std::string& error) override
    {
        RegistryWriter key;
        if (!key.isOpen()) {
            error = "cannot open or create " + settingsKeyName() +
                    " for writing (run as administrator?)";
            return false;
        }
        const StoredSettings exact = exactForSaving(settings);
        saveStoredMode(key, exact);
        if (!modeOnly) saveStoredGains(key, exact);
        return true;
    }

    bool exportKey(std::string& text, std::string&) override
    {
        RegistryReader key;
        text = settingsExportText(key.isOpen() ? regeditValues(key.handle())
                                               : std::vector<RegValue>{});
        return true;
    }

    bool mustExist(std::string&) override { return true; }  // an absent key is flat settings

    // The plug-in's equalizer windows are top-level windows of class "MV_EQ" (owned by
    // their host's window), in this session, whichever process runs them.
    int notifyPlugins() override
    {
        const UINT message = RegisterWindowMessageA(kReloadMessageName);
        int told = 0;
        for (HWND window = FindWindowExA(nullptr, nullptr, "MV_EQ", nullptr); window;
             window = FindWindowExA(nullptr, window, "MV_EQ", nullptr))
            if (message && PostMessageA(window, message, 0, 0)) ++told;
        return told;
    }
};

}  // namespace

std::unique_ptr<SettingsPlace> makeRegistryPlace() { return std::make_unique<RegistryPlace>(); }
