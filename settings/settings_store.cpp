#include "settings_store.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/equalizer_settings.h"
#include "settings_text.h"

namespace {

// Reads one value as text into a 10-byte buffer offered as 9 bytes, so the text always ends.
// Its type is not examined, and a value that does not fit counts as empty.
bool readInteger(HKEY key, const char* name, int& value)
{
    char text[10] = {};
    DWORD size = 9;
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) !=
        ERROR_SUCCESS)
        text[0] = '\0';
    return parseDecimal(text, value);
}

void writeText(HKEY key, const char* name, const char* text)
{
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(strlen(text) + 1));
}

// Opens the key for writing, creating it when it went missing; null when neither works.
HKEY openForWriting()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        key = nullptr;
    if (!key &&
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        key = nullptr;
    return key;
}

}  // namespace

void loadSettings()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS ||
        !key)
        return;

    int mode = currentMode.load(std::memory_order_relaxed);
    readInteger(key, "Mode", mode);
    mode = reduceMode(mode);
    setCurrentMode(mode);

    for (int band = 0; band < bandCountTable[mode]; ++band) {
        char name[8];
        formatBandValueName(band, name, sizeof name);
        int hundredths;
        if (readInteger(key, name, hundredths))
            bandGainDb[band].store(gainFromHundredths(hundredths), std::memory_order_relaxed);
    }
    RegCloseKey(key);
    publishSettings();
}

void saveMode()
{
    char text[12];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(currentMode.load(std::memory_order_relaxed)));
    HKEY key = openForWriting();
    if (!key) return;
    writeText(key, "Mode", text);
    RegCloseKey(key);
}

void saveGains()
{
    HKEY key = openForWriting();
    if (!key) return;
    const int bands = bandCount.load(std::memory_order_relaxed);
    for (int band = 0; band < bands; ++band) {
        char name[8], text[16];
        formatBandValueName(band, name, sizeof name);
        formatGainValue(bandGainDb[band].load(std::memory_order_relaxed), text, sizeof text);
        writeText(key, name, text);
    }
    RegCloseKey(key);
}
