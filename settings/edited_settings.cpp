// The settings as the programs that edit them start and save them (stored_settings.h). Apart
// from the load and save rules, so that the plug-in, which needs neither, does not link them.
#include <cmath>

#include "engine/equalizer_settings.h"
#include "settings_text.h"
#include "stored_settings.h"

StoredSettings initialSettings() { return {kInitialMode, {}}; }

StoredSettings exactForSaving(const StoredSettings& settings)
{
    StoredSettings exact = settings;
    for (int band = 0; band < bandCountTable[exact.mode]; ++band)
        exact.gainDb[band] =
            gainWritingHundredths(static_cast<int>(std::lround(exact.gainDb[band] * 100.0)));
    return exact;
}
