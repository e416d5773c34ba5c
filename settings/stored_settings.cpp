#include "stored_settings.h"

#include <cstdio>

#include "settings_text.h"

namespace {

// Reads one value as text into a 10-byte buffer offered as 9 bytes, so the text always ends.
// Its type is not examined, and a value that does not fit counts as empty.
bool readInteger(SettingsSource& source, const char* name, int& value)
{
    char text[10] = {};
    if (!source.query(name, text, 9)) text[0] = '\0';
    return parseDecimal(text, value);
}

}  // namespace

void loadStoredSettings(SettingsSource& source, StoredSettings& settings)
{
    int mode = settings.mode;
    readInteger(source, "Mode", mode);
    settings.mode = reduceMode(mode);

    for (int band = 0; band < bandCountTable[settings.mode]; ++band) {
        char name[8];
        formatBandValueName(band, name, sizeof name);
        int hundredths;
        if (readInteger(source, name, hundredths))
            settings.gainDb[band] = gainFromHundredths(hundredths);
    }
}

void saveStoredMode(SettingsSink& sink, const StoredSettings& settings)
{
    char text[12];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(settings.mode));
    sink.writeText("Mode", text);
}

void saveStoredGains(SettingsSink& sink, const StoredSettings& settings)
{
    for (int band = 0; band < bandCountTable[settings.mode]; ++band) {
        char name[8], text[16];
        formatBandValueName(band, name, sizeof name);
        formatGainValue(settings.gainDb[band], text, sizeof text);
        sink.writeText(name, text);
    }
}
