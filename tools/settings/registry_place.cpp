// The settings in the registry key itself, and the live message to running plug-ins. Win32.
#include <windows.h>

#include "settings/regedit_file.h"
#include "settings/registry_values.h"
#include "settings/reload_message.h"
#include "settings_place.h"
#include "wintext/win_text.h"

namespace {

std::string keyPath(const std::string& subkey)
{
    // An empty subkey stands for the settings key itself.
    return subkey.empty() ? kSettingsKeyPath : kSettingsKeyPath + std::string("\\") + subkey;
}

// Every value of an open key with its type and bytes, sized from the key's own figures.
LONG enumerateValues(HKEY key, std::vector<RegValue>& values)
{
    DWORD count = 0, longestName = 0, longestData = 0;
    LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   &count, &longestName, &longestData, nullptr, nullptr);
    // The longest name is reported without its terminating null, which the enumeration needs room
    // for. The extra byte of data keeps the buffer from being empty when no value has data.
    std::vector<char> name(longestName + 2);
    std::vector<BYTE> data(longestData + 1);
    // A failed query skips the loop, and its code is returned. A failure on the way ends the loop,
    // with the values read so far left in the list.
    for (DWORD index = 0; result == ERROR_SUCCESS && index < count; ++index) {
        // The call overwrites both sizes with what it used, so they are set to the full room again
        // for each value.
        DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = longestData, type = 0;
        result = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, data.data(),
                               &dataSize);
        if (result == ERROR_SUCCESS)
            values.push_back(
                RegValue{std::string(name.data(), nameSize), type,
                         std::vector<unsigned char>(data.begin(), data.begin() + dataSize)});
    }
    return result;
}

// The registry ignores case in value names, so "eq0" and "EQ0" are one value. An exact comparison
// would make replaceValues delete a value that it is about to write.
bool holds(const std::vector<RegValue>& values, const std::string& name)
{
    for (const RegValue& value : values)
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, value.name.c_str(), -1, name.c_str(),
                           -1) == CSTR_EQUAL)
            return true;
    return false;
}

// Holds no key between calls: each method that touches the registry opens the key for itself, so
// what another process wrote in the meantime is seen.
class RegistryPlace : public SettingsPlace {
public:
    std::string name() const override { return "the registry (" + settingsKeyName() + ")"; }

    bool load(StoredSettings& settings, std::string&) override
    {
        // The defaults come first, so a key that cannot be opened leaves them in place and the
        // load still succeeds.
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
        // The mode is written in either case; modeOnly leaves the stored gains alone.
        if (!modeOnly) saveStoredGains(key, exact);
        return true;
    }

    bool mustExist(std::string&) override { return true; }  // an absent key is flat settings

    bool readValues(const std::string& subkey, std::vector<RegValue>& values,
                    std::string& error) override
    {
        values.clear();
        HKEY key = nullptr;
        const LONG opened =
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath(subkey).c_str(), 0, KEY_QUERY_VALUE, &key);
        // A missing key is no error but an empty list, which is why values is cleared first.
        if (opened == ERROR_FILE_NOT_FOUND) return true;
        const LONG result = opened == ERROR_SUCCESS ? enumerateValues(key, values) : opened;
        if (key) RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            error = "cannot read HKEY_LOCAL_MACHINE\\" + keyPath(subkey) + ": " +
                    systemMessage(static_cast<DWORD>(result));
        return result == ERROR_SUCCESS;
    }

    bool replaceValues(const std::string& subkey, const std::vector<RegValue>& values,
                       std::string& error) override
    {
        const std::string path = keyPath(subkey);
        // Returns false each time, so "succeeded || fail(code)" sets the error and gives the
        // result in one expression.
        const auto fail = [&](LONG code) {
            error = "cannot write HKEY_LOCAL_MACHINE\\" + path + ": " +
                    systemMessage(static_cast<DWORD>(code));
            return false;
        };
        // A subkey with nothing to hold is removed, and one already gone counts as done. The
        // settings key itself is never deleted here: an empty list only takes its values away.
        if (!subkey.empty() && values.empty()) {
            const LONG deleted = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
            return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND || fail(deleted);
        }
        HKEY key = nullptr;
        LONG result =
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
        if (result != ERROR_SUCCESS) return fail(result);
        // Only the values that go: a plug-in reading meanwhile never sees one missing.
        std::vector<RegValue> old;
        enumerateValues(key, old);
        for (const RegValue& value : old)
            if (!holds(values, value.name)) RegDeleteValueA(key, value.name.c_str());
        for (const RegValue& value : values)
            if (result == ERROR_SUCCESS)
                result = RegSetValueExA(key, value.name.c_str(), 0, value.type, value.data.data(),
                                        static_cast<DWORD>(value.data.size()));
        RegCloseKey(key);
        return result == ERROR_SUCCESS || fail(result);
    }

    // The plug-in's equalizer windows are top-level windows of their own class (owned by
    // their host's window), in this session, whichever process runs them.
    int notifyPlugins() override
    {
        // Windows gives every process that registers the same name the same message number in a
        // session. Zero means failure, and then nothing is posted.
        const UINT message = RegisterWindowMessageA(kReloadMessageName);
        int told = 0;
        // With no parent given the search covers top-level windows, and each round goes on after
        // the window found last. Posting does not wait, so a busy host cannot hold up the program;
        // the count is of messages posted, not of plug-ins that have reloaded.
        for (HWND window = FindWindowExA(nullptr, nullptr, kEqualizerWindowClass, nullptr); window;
             window = FindWindowExA(nullptr, window, kEqualizerWindowClass, nullptr))
            if (message && PostMessageA(window, message, 0, 0)) ++told;
        return told;
    }
};

}  // namespace

std::unique_ptr<SettingsPlace> makeRegistryPlace() { return std::make_unique<RegistryPlace>(); }
