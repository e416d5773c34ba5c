// Direct access to the settings key of the real registry (the build's private Wine prefix),
// for tests that set up stored settings or read back what the plug-in wrote.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace registry {

void deleteSettingsKey();
bool settingsKeyExists();
void writeString(const char* name, const std::string& text);
void writeBytes(const char* name, DWORD type, const std::vector<BYTE>& data);
// The raw bytes and type of a value; false when it does not exist.
bool readValue(const char* name, std::vector<BYTE>& data, DWORD* type = nullptr);
// The value as text without its terminating NUL; "<missing>" when it does not exist.
std::string readString(const char* name);

}  // namespace registry
