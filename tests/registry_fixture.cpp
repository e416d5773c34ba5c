/*
 * Reads, writes and deletes the settings key under HKEY_LOCAL_MACHINE, closing each handle before
 * returning, with text passing through writeBytes and readValue, the terminating NUL added on the
 * way in and dropped on the way out.
 */
#include "registry_fixture.h"

#include "settings/stored_settings.h"

namespace registry {

void deleteSettingsKey() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKeyPath); }

bool settingsKeyExists()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void writeBytes(const char* name, DWORD type, const std::vector<BYTE>& data)
{
    HKEY key;
    // Creates the key when it is missing, so a test can write right after deleteSettingsKey.
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

void writeString(const char* name, const std::string& text)
{
    writeBytes(name, REG_SZ, std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1));
}

bool readValue(const char* name, std::vector<BYTE>& data, DWORD* type)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // The first query fetches just the size and type; an empty value counts as found and needs no
    // second one.
    bool found = RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    data.assign(size, 0);
    if (found && size) found = RegQueryValueExA(key, name, nullptr, type, data.data(), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

std::string readString(const char* name)
{
    std::vector<BYTE> data;
    if (!readValue(name, data)) return "<missing>";
    std::string text(data.begin(), data.end());
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace registry
