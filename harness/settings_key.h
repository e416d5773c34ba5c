// Direct access to the plug-in's settings key in the real registry (for the tests, that of the
// build's private Wine prefix), for the validator and the tests: they set up stored settings
// and read back what the plug-in wrote. The key's path is written here as documented, not taken
// from the plug-in's code, so a plug-in storing its settings elsewhere fails them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace registry {

inline constexpr const char* kSettingsKey = "Software\\Mirovane\\Vantor Equalizer";  // under HKLM

void deleteSettingsKey();
bool settingsKeyExists();
void writeString(const char* name, const std::string& text);  // REG_SZ with its NUL
void writeBytes(const char* name, DWORD type, const std::vector<BYTE>& data);
void deleteValue(const char* name);
// The raw bytes and type of a value; false (and no bytes) when it does not exist.
bool readValue(const char* name, std::vector<BYTE>& data, DWORD* type = nullptr);
// The value as text without its terminating NUL; "<missing>" when it does not exist.
std::string readString(const char* name);
// Every value name under the key.
std::vector<std::string> valueNames();
std::string bandName(int band);  // "EQ<band>"

}  // namespace registry
