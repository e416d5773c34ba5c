// The whole audio path as the plug-in documents it, over the plain cascade: banks designed on
// the first block, rebuilt on a change of sample rate, widths 8/16/24/32 and 1 or 2 channels
// filtered, anything else untouched. Also the sample codes of each width.
#pragma once

#include <cstdint>

#include "plain_cascade.h"
#include "stored_rules.h"

namespace validator {

// Every sample rate the tests hand over, from telephone to high-resolution audio.
inline constexpr int kSampleRates[] = {8000,  11025, 22050, 32000, 44100,
                                       48000, 88200, 96000, 192000};
inline constexpr int kSampleRateCount = sizeof kSampleRates / sizeof kSampleRates[0];

struct ReferencePath {
    Settings settings;
    PlainBank left, right;
    bool designed = false;
    int rate = 0;

    explicit ReferencePath(const Settings& s) : settings(s) {}
    void applyGains();
    // Settings published anew: same history, new gains (and a redesign if the layout moved).
    void publish(const Settings& s);
    int process(uint8_t* samples, int frames, int bits, int channels, int sampleRate);
};

bool knownFormat(int bits, int channels);
int bytesPerSample(int bits);  // of a known width
// The most negative code of a width, which the plug-in must never write.
int64_t forbiddenCode(int bits);
int64_t readCode(const uint8_t* p, int bits);

}  // namespace validator
