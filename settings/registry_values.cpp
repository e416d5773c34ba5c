/*
 * Each object owns one registry handle from constructor to destructor, and a null handle stands
 * for a failed open: reads then return false and writes do nothing.
 */
#include "registry_values.h"

#include <cstring>

RegistryReader::RegistryReader()
{
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        key = nullptr;
}

RegistryReader::~RegistryReader()
{
    if (key) RegCloseKey(key);
}

bool RegistryReader::query(const char* name, char* data, unsigned size)
{
    // RegQueryValueExA reads the buffer size from this variable and overwrites it with the data's
    // size.
    DWORD bytes = size;
    return key && RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                                   &bytes) == ERROR_SUCCESS;
}

RegistryWriter::RegistryWriter()
{
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        key = nullptr;
    if (!key &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
}

RegistryWriter::~RegistryWriter()
{
    if (key) RegCloseKey(key);
}

void RegistryWriter::writeText(const char* name, const char* text)
{
    if (!key) return;
    // The size includes the terminating NUL, so "900" is stored as 4 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(strlen(text) + 1));
}
