/*
 * Each read or write opens the key anew and closes it before returning, so the registry is the
 * only state carried between calls. Failures raise nothing: a write that cannot open the key is
 * dropped, and reads give false, a marker text or an empty list.
 */
#include "settings_key.h"

namespace registry {

namespace {

// The key opened with `access`; null when it cannot be.
HKEY openKey(REGSAM access)
{
    HKEY key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, access, &key) == ERROR_SUCCESS
               ? key
               : nullptr;
}

}  // namespace

void deleteSettingsKey()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey);  // where the tree's deletion left the key
}

bool settingsKeyExists()
{
    HKEY key = openKey(KEY_READ);
    if (key) RegCloseKey(key);
    return key != nullptr;
}

void writeBytes(const char* name, DWORD type, const std::vector<BYTE>& data)
{
    HKEY key;
    // Creates the key when it is absent, so a write works right after deleteSettingsKey, where
    // openKey would give null.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
}

void writeString(const char* name, const std::string& text)
{
    // The extra byte is the NUL behind c_str(): "abc" is stored as 4 bytes.
    writeBytes(name, REG_SZ, std::vector<BYTE>(text.c_str(), text.c_str() + text.size() + 1));
}

void deleteValue(const char* name)
{
    if (HKEY key = openKey(KEY_SET_VALUE)) {
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
}

bool readValue(const char* name, std::vector<BYTE>& data, DWORD* type)
{
    data.clear();
    HKEY key = openKey(KEY_QUERY_VALUE);
    if (!key) return false;
    DWORD size = 0;
    // Without a buffer this call yields only type and size; a value of zero bytes counts as found
    // and skips the second read.
    bool found = RegQueryValueExA(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    if (found && size) {
        data.assign(size, 0);
        found = RegQueryValueExA(key, name, nullptr, type, data.data(), &size) == ERROR_SUCCESS;
        // The second call rewrites size, so the buffer is cut to what arrived, or emptied on
        // failure.
        data.resize(found ? size : 0);
    }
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

std::vector<std::string> valueNames()
{
    std::vector<std::string> names;
    HKEY key = openKey(KEY_QUERY_VALUE);
    if (!key) return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Reset on each pass, because the call takes the buffer's capacity here and returns the
        // name's length in its place.
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

std::string bandName(int band) { return "EQ" + std::to_string(band); }

}  // namespace registry
