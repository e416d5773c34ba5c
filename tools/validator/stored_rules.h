// What the plug-in makes of its settings key, written out plainly from the documented rules
// and nothing of its code: the stored-value text rule, the load, the saved text, the gain of
// a knob edit. Also the writers that set the key up for a test.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "report.h"

namespace validator {

struct Settings {
    int mode = 5;
    double gains[32] = {};
    int bands() const;
};

// The text rule of a stored value: 10-byte buffer offered as 9 bytes, scanf("%d")-style.
bool parseStored(const std::vector<BYTE>& data, bool present, int& value);
// What loadSettings makes of the key as it is now, starting from `settings`.
void loadLikePlugin(Settings& settings);
// The same from the state at load (layout 5, every gain 0 dB).
Settings loadedFromStart();
// Whatever text was stored, every band in use must hold a gain within +-18 dB (the audio
// then shows the plug-in holds exactly the model).
void expectGainsWithinTravel(const Settings& settings, Report& report, const char* context);
// The text saveGains writes for a gain.
std::string gainText(double gainDb);
// The gain a left-button edit at height y sets, clamped to +-18 dB.
double gainForHeight(unsigned y);

// Writes mode and gains (hundredths) as REG_SZ texts; bands beyond the layout too.
void storeSettings(int mode, const int* hundredths, int count);
// A random layout and 32 random gains within the knobs' travel.
void storeRandomSettings(TestRandom& random);
// One layout with every one of the 32 gains at `hundredths`.
void storeAll(int mode, int hundredths);

}  // namespace validator
