/*
 * Models how stored text becomes a mode and per-band gains, and writes such text for tests.
 * Loading passes each value through one parser, then wraps the mode and clamps the gains; whatever
 * does not parse leaves the setting it was given. The store functions all end in storeSettings,
 * which writes to the same key that loading reads.
 */
#include "stored_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/band_layouts.h"
#include "harness/settings_key.h"

namespace validator {

int Settings::bands() const { return bandCountTable[mode]; }

bool parseStored(const std::vector<BYTE>& data, bool present, int& value)
{
    // The plug-in offers 9 bytes of a zeroed 10-byte buffer: more data reads as nothing.
    if (!present || data.size() > 9) return false;
    // Nine bytes at most are copied, so the tenth stays zero and ends both scans even when the
    // data has no terminator.
    char text[10] = {};
    memcpy(text, data.data(), data.size());
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A lone sign or a second one fails here, with `value` untouched; text after the digits is
    // ignored, so "12abc" gives 12.
    if (*p < '0' || *p > '9') return false;
    long long number = 0;  // at most nine digits fit: no overflow
    while (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
    value = static_cast<int>(negative ? -number : number);
    return true;
}

void loadLikePlugin(Settings& settings)
{
    if (!registry::settingsKeyExists()) return;
    std::vector<BYTE> data;
    int mode = settings.mode;
    bool present = registry::readValue("Mode", data);
    parseStored(data, present, mode);
    mode %= 6;
    // The remainder keeps the sign of the dividend: -1 becomes 5, while 7 has already become 1.
    if (mode < 0) mode += 6;
    // Must precede the loop, whose bound bands() looks up by mode.
    settings.mode = mode;
    for (int band = 0; band < settings.bands(); ++band) {
        int hundredths;
        present = registry::readValue(registry::bandName(band).c_str(), data);
        // A stored gain beyond the knobs' travel loads as the nearest end of it.
        if (parseStored(data, present, hundredths))
            settings.gains[band] = std::min(18.0, std::max(-18.0, hundredths * 0.01));
    }
}

Settings loadedFromStart()
{
    Settings settings;
    loadLikePlugin(settings);
    return settings;
}

void expectGainsWithinTravel(const Settings& settings, Report& report, const char* context)
{
    for (int band = 0; band < settings.bands(); ++band)
        if (!report.expect(settings.gains[band] >= -18.0 && settings.gains[band] <= 18.0,
                           "%s: band %d loads as %g dB, beyond +-18 dB", context, band,
                           settings.gains[band]))
            return;
}

std::string gainText(double gainDb)
{
    char text[32];
    // The cast truncates toward zero: -0.019 dB gives "-1".
    snprintf(text, sizeof text, "%d", static_cast<int>(gainDb * 100.0));
    return text;
}

double gainForHeight(unsigned y)
{
    // Height 0 gives 18 dB, 50 gives 0 and 100 gives -18; a huge y turns negative in the cast and
    // ends at +18.
    double gain = 18.0 - static_cast<double>(static_cast<int>(2 * y)) * 18.0 * 0.01;
    if (gain < -18.0) gain = -18.0;
    if (gain > 18.0) gain = 18.0;
    return gain;
}

void storeSettings(int mode, const int* hundredths, int count)
{
    registry::writeString("Mode", std::to_string(mode));
    for (int band = 0; band < count; ++band)
        registry::writeString(registry::bandName(band).c_str(), std::to_string(hundredths[band]));
}

void storeRandomSettings(TestRandom& random)
{
    int hundredths[32];
    // All 32 are drawn before the mode, whatever its band count.
    for (int& h : hundredths) h = random.uniform(-1800, 1800);
    storeSettings(random.uniform(0, 5), hundredths, 32);
}

void storeAll(int mode, int hundredths)
{
    int all[32];
    std::fill(all, all + 32, hundredths);
    storeSettings(mode, all, 32);
}

}  // namespace validator
